// Export benchmark, inside one process: the phases of `wrendle-manuscript export` timed apart,
// so the render of a small format is not hidden behind process start and chapter parsing.
//   bench_manuscript_export [--runs N] FORMAT CHAPTER…
// Each run reads and parses the chapters, renders the file (prepareForExport included, as
// exportManuscript does) and reads it back through the check; a check that finds a difference
// ends the benchmark with it. Prints the median over N runs (default 3) of each phase's wall
// and CPU time (the process's user + system, every thread) in milliseconds, as key=value pairs
// on one line, then the file's size in bytes:
//   read_wall=… read_cpu=… render_wall=… render_cpu=… check_wall=… check_cpu=… bytes=…
#include "manuscript/export/export.hpp"
#include "manuscript/export/renderers.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

using namespace wrendle;
using namespace wrendle::manuscript;

namespace {

struct Clock {
  double wall = 0; // milliseconds
  double cpu = 0;

  static Clock now() {
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    const auto wall = std::chrono::steady_clock::now().time_since_epoch();
    return {std::chrono::duration<double, std::milli>(wall).count(),
            static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6};
  }
  Clock operator-(const Clock& start) const { return {wall - start.wall, cpu - start.cpu}; }
};

// The phases of one run, in the order they happen.
enum Phase { Read, Render, Check, PhaseCount };
constexpr const char* kPhaseNames[PhaseCount] = {"read", "render", "check"};

int fail(const std::string& message) {
  std::cerr << "bench_manuscript_export: " << message << "\n";
  return 1;
}

// The command's defaults: the manuscript preset with its own page size and numbers.
PdfOptions commandPdfOptions() {
  PdfOptions pdf;
  pdf.style = pdfPreset("manuscript");
  pdf.pageSize = pdf.style.size;
  pdf.pageNumbers = pdf.style.pageNumbers;
  return pdf;
}

Result<std::string> render(const Manuscript& prepared, ExportFormat format, const PdfOptions& pdf) {
  switch (format) {
  case ExportFormat::Pdf:
    return renderPdf(prepared, pdf);
  case ExportFormat::Epub:
    return renderEpub(prepared);
  case ExportFormat::Docx:
    return renderDocx(prepared);
  case ExportFormat::Markdown:
    return renderMarkdown(prepared);
  case ExportFormat::Html:
    return renderHtml(prepared);
  }
  return std::string{};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[(values.size() - 1) / 2];
}

} // namespace

int main(int argc, char** argv) {
  int runs = 3;
  int first = 1;
  if (argc > 2 && std::string_view(argv[1]) == "--runs") {
    runs = std::max(1, std::atoi(argv[2]));
    first = 3;
  }
  if (argc - first < 2) {
    std::cerr << "usage: bench_manuscript_export [--runs N] pdf|epub|docx|markdown|html "
                 "CHAPTER…\n";
    return 2;
  }
  auto format = parseExportFormat(argv[first]);
  if (!format.ok()) {
    return fail(format.error().message);
  }
  const PdfOptions pdf = commandPdfOptions();
  std::vector<double> wall[PhaseCount], cpu[PhaseCount];
  size_t bytes = 0;
  for (int run = 0; run < runs; ++run) {
    Clock mark = Clock::now();
    auto lap = [&](Phase phase) {
      const Clock now = Clock::now();
      const Clock spent = now - mark;
      wall[phase].push_back(spent.wall);
      cpu[phase].push_back(spent.cpu);
      mark = now;
    };
    Manuscript manuscript;
    manuscript.title = "Benchmark Novel";
    manuscript.author = "Wrendle";
    for (int i = first + 1; i < argc; ++i) {
      auto chapter = readChapterFile(argv[i]);
      if (!chapter.ok()) {
        return fail(chapter.error().message);
      }
      manuscript.chapters.push_back(std::move(chapter).value());
    }
    lap(Read);
    const Manuscript prepared = prepareForExport(std::move(manuscript));
    Result<std::string> file = render(prepared, *format, pdf);
    if (!file.ok()) {
      return fail(file.error().message);
    }
    lap(Render);
    auto differences = verifyExport(prepared, *format, *file, pdf);
    if (!differences.ok()) {
      return fail(differences.error().message);
    }
    if (!differences->empty()) {
      return fail(differences->front());
    }
    lap(Check);
    bytes = file->size();
  }
  for (int phase = 0; phase < PhaseCount; ++phase) {
    std::printf("%s_wall=%.1f %s_cpu=%.1f ", kPhaseNames[phase], median(wall[phase]),
                kPhaseNames[phase], median(cpu[phase]));
  }
  std::printf("bytes=%zu\n", bytes);
  return 0;
}
