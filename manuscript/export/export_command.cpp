// `wrendle-manuscript export` and `wrendle-manuscript verify`.
#include "manuscript/commands.hpp"
#include "manuscript/export/export.hpp"

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace wrendle::manuscript {
namespace {

constexpr const char* kExportUsage =
    "usage: wrendle-manuscript export --format pdf|epub|docx|markdown|html [--title T] "
    "[--author A] [--language L] [--preset ID] [--page-size a4|letter|digest] "
    "[--page-numbers none|footer-center|footer-outer] [--first-page-number] "
    "[--style-override JSON] -o OUT CHAPTER…\n";
constexpr const char* kVerifyUsage =
    "usage: wrendle-manuscript verify [--page-numbers none|footer-center|footer-outer] "
    "[--first-page-number] FILE SOURCE…\n";

Result<std::vector<Chapter>> readChapters(const std::vector<std::string>& paths) {
  std::vector<Chapter> chapters;
  for (const auto& path : paths) {
    auto chapter = readChapterFile(path);
    if (!chapter.ok()) {
      return chapter.error();
    }
    chapters.push_back(std::move(chapter).value());
  }
  return chapters;
}

int fail(const std::string& message) {
  std::cerr << "wrendle-manuscript: " << message << "\n";
  return 1;
}

} // namespace

int runExportCommand(int argc, char** argv) {
  std::string format, out, preset = "manuscript", pageSize, pageNumbers, styleOverride;
  Manuscript manuscript;
  bool firstPageNumber = false;
  std::vector<std::string> chapters;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        return false;
      }
      into = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--format") {
      ok = value(format);
    } else if (arg == "--title") {
      ok = value(manuscript.title);
    } else if (arg == "--author") {
      ok = value(manuscript.author);
    } else if (arg == "--language") {
      ok = value(manuscript.language);
    } else if (arg == "--preset") {
      ok = value(preset);
    } else if (arg == "--page-size") {
      ok = value(pageSize);
    } else if (arg == "--page-numbers") {
      ok = value(pageNumbers);
    } else if (arg == "--first-page-number") {
      firstPageNumber = true;
    } else if (arg == "--style-override") {
      ok = value(styleOverride);
    } else if (arg == "-o") {
      ok = value(out);
    } else if (arg.starts_with("-") && arg != "-") {
      ok = false;
    } else {
      chapters.emplace_back(arg);
    }
    if (!ok) {
      std::cerr << kExportUsage;
      return 2;
    }
  }
  auto parsedFormat = parseExportFormat(format);
  if (!parsedFormat.ok() || out.empty() || chapters.empty()) {
    std::cerr << kExportUsage;
    return 2;
  }
  PdfOptions pdf;
  pdf.style = pdfPreset(preset);
  pdf.pageSize = pdf.style.size;
  pdf.pageNumbers = pdf.style.pageNumbers;
  pdf.showFirstPageNumber = firstPageNumber;
  if (!pageSize.empty()) {
    auto size = parsePageSize(pageSize);
    if (!size.ok()) {
      return fail(size.error().message);
    }
    pdf.pageSize = *size;
  }
  if (!pageNumbers.empty()) {
    auto numbers = parsePageNumbers(pageNumbers);
    if (!numbers.ok()) {
      return fail(numbers.error().message);
    }
    pdf.pageNumbers = *numbers;
  }
  if (!styleOverride.empty()) {
    if (auto applied = applyStyleOverride(pdf.style, styleOverride); !applied.ok()) {
      return fail(applied.error().message);
    }
  }
  auto read = readChapters(chapters);
  if (!read.ok()) {
    return fail(read.error().message);
  }
  manuscript.chapters = std::move(read).value();
  auto file = exportManuscript(manuscript, *parsedFormat, pdf);
  if (!file.ok()) {
    return fail(file.error().message);
  }
  std::ofstream stream(out, std::ios::binary | std::ios::trunc);
  stream.write(file->data(), static_cast<std::streamsize>(file->size()));
  stream.close();
  if (!stream) {
    return fail(out + ": cannot be written");
  }
  return 0;
}

int runVerifyCommand(int argc, char** argv) {
  // A PDF's page numbers as it was exported with, so that they are skipped where drawn.
  PdfOptions pdf;
  for (; argc > 0 && std::string_view(argv[0]).starts_with("--"); --argc, ++argv) {
    const std::string_view arg = argv[0];
    if (arg == "--first-page-number") {
      pdf.showFirstPageNumber = true;
    } else if (arg == "--page-numbers" && argc > 1) {
      auto numbers = parsePageNumbers(argv[1]);
      if (!numbers.ok()) {
        return fail(numbers.error().message);
      }
      pdf.pageNumbers = *numbers;
      --argc, ++argv;
    } else {
      std::cerr << kVerifyUsage;
      return 2;
    }
  }
  if (argc < 2) {
    std::cerr << kVerifyUsage;
    return 2;
  }
  std::ifstream in(argv[0], std::ios::binary);
  if (!in) {
    return fail(std::string(argv[0]) + ": cannot be read");
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string file = std::move(bytes).str();
  auto format = sniffFormat(file);
  if (!format.ok()) {
    return fail(format.error().message);
  }
  auto read = readChapters(std::vector<std::string>(argv + 1, argv + argc));
  if (!read.ok()) {
    return fail(read.error().message);
  }
  Manuscript manuscript;
  manuscript.chapters = std::move(read).value();
  auto differences = verifyExport(prepareForExport(std::move(manuscript)), *format, file, pdf);
  if (!differences.ok()) {
    return fail(differences.error().message);
  }
  for (const auto& d : *differences) {
    std::cout << d << "\n";
  }
  if (!differences->empty()) {
    return 1;
  }
  std::cout << formatLabel(*format) << " matches the " << (argc - 1) << " chapter"
            << (argc == 2 ? "" : "s") << ".\n";
  return 0;
}

} // namespace wrendle::manuscript
