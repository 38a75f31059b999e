#pragma once
// The subcommands of `wrendle-manuscript`. Each takes the arguments after its own name and
// returns the process's exit status; usage errors exit with 2.

namespace wrendle::manuscript {

// import FILE…: one JSON object per converted file on stdout, `path: reason` per skipped file
// on stderr; 0 when at least one file converted.
int runImportCommand(int argc, char** argv);

// export --format F [options] -o OUT CHAPTER…
int runExportCommand(int argc, char** argv);

// verify FILE SOURCE…: reads an exported file back and prints each difference from the
// chapters; 0 when they agree.
int runVerifyCommand(int argc, char** argv);

} // namespace wrendle::manuscript
