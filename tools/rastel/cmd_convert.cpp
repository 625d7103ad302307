// rastel convert: re-encode pages as single-page TIFF files.
#include <cstdio>

#include "help.h"
#include "output.h"
#include "tiff_look.h"
#include "tool.h"

namespace rastel_tool {


namespace {

// The widest line the fax decoders read back.
constexpr uint32_t kT4MaxWidth = 14020;

uint64_t FileSize(const std::string& path) {
  FileSource source;
  std::string error;
  if (!OpenFileSource(path, source, error)) return 0;
  uint64_t size = source.size;
  CloseFileSource(source);
  return size;
}

// OUT-001.tif for page 1 of OUT.tif.
std::string NumberedName(const std::string& target, uint32_t page) {
  std::string ext = Extension(target);
  std::string stem = ext.empty() ? target : target.substr(0, target.size() - ext.size() - 1);
  char number[16];
  std::snprintf(number, sizeof number, "-%03u", page);
  return stem + number + (ext.empty() ? ".tif" : target.substr(target.size() - ext.size() - 1));
}

}  // namespace

int RunConvert(const std::vector<std::string>& args) {
  const std::string command = "convert";
  std::string output, input;
  uint32_t page = 1;
  bool pageGiven = false, all = false;
  uint32_t code = CodeT6;
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value;
    bool missing = false;
    if (options && (a == "--help" || a == "-h")) {
      std::fputs(kConvertHelp, stdout);
      return ExitOk;
    } else if (options && a == "--") {
      options = false;
    } else if (options && (TakeOption(args, i, "-o", value, missing) ||
                           TakeOption(args, i, "--output", value, missing))) {
      if (missing || value.empty()) return UsageError(command, "-o needs a file name");
      output = value;
    } else if (options && TakeOption(args, i, "--page", value, missing)) {
      if (missing || !ParseUnsigned(value, 65535, page) || page == 0)
        return UsageError(command, "--page needs a page number from 1 to 65535");
      pageGiven = true;
    } else if (options && a == "--all") {
      all = true;
    } else if (options && TakeOption(args, i, "--coding", value, missing)) {
      if (value == "t6") code = CodeT6;
      else if (value == "t4") code = CodeT4OneD;
      else return UsageError(command, "--coding is t6 or t4");
    } else if (options && a.size() > 1 && a[0] == '-') {
      return UsageError(command, "unknown option: " + a);
    } else if (input.empty()) {
      input = a;
    } else {
      return UsageError(command, "one input file only (use --all for every page)");
    }
  }
  if (input.empty()) return UsageError(command, "no input file given");
  if (output.empty()) return UsageError(command, "no output file given (-o OUT.tif)");
  if (all && pageGiven) return UsageError(command, "--page and --all exclude each other");
  std::string ext = Extension(output);
  if (ext != "tif" && ext != "tiff") return UsageError(command, "the output must be a .tif file");

  if (!all && SameFile(output, input)) {
    Complain(command, output + ": is the input file; not written over");
    return ExitUsage;
  }

  Input in;
  if (!OpenInput(command, input, in)) return ExitFailed;
  uint32_t first = all ? 1 : page, last = all ? in.pages : page;
  if (first > in.pages) {
    Complain(command, input + ": there is no page " + std::to_string(first) + " (the file has " +
                          std::to_string(in.pages) + ")");
    CloseInput(in);
    return ExitFailed;
  }
  int status = all && in.incomplete ? ExitFailed : ExitOk;
  for (uint32_t p = first; p <= last; ++p) {
    std::string target = all ? NumberedName(output, p) : output;
    if (SameFile(target, input)) {
      Complain(command, target + ": is the input file; not written over");
      status = ExitFailed;
      continue;
    }
    const PageLook* look = in.Page(p);
    RloImage image{};
    uint32_t damaged = 0;
    int32_t result = ReadPage(in, p, image, &damaged);
    if (result != 0) {
      ComplainPageRead(command, in, p, result);
      status = ExitFailed;
      continue;
    }
    WarnDamaged(command, input, p, damaged);
    NoteWork(input, p, image.width, image.height);
    PendingOutput pending;
    std::string error;
    if (!BeginOutput(target, pending, error)) {
      Complain(command, target + ": cannot write: " + error);
      ReleaseImage(image);
      status = ExitFailed;
      continue;
    }
    const uint32_t width = image.width;
    // The one-dimensional coder refuses lines longer than its decoder reads.
    if (code == CodeT4OneD && width > kT4MaxWidth) {
      AbandonOutput(pending);
      ReleaseImage(image);
      Complain(command, input + ", page " + std::to_string(p) + " is " + std::to_string(width) +
                            " pixels wide, too wide for T.4 one-dimensional coding; use T.6 (--coding t6)");
      status = ExitFailed;
      continue;
    }
    result = WriteTiffFromImage(&image, code, pending.temporary.c_str());
    ReleaseImage(image);
    if (result != 0) {
      AbandonOutput(pending);
      ComplainPage(command, input, p, result);
      if (result == RloErrorBadArgument && code == CodeT4OneD)
        Complain(command, input + ", page " + std::to_string(p) + " is " + std::to_string(width) +
                              " pixels wide, too wide for T.4 one-dimensional coding; use T.6 (--coding t6)");
      status = ExitFailed;
      continue;
    }
    uint64_t written = FileSize(pending.temporary);
    if (!CommitOutput(pending, error)) {
      Complain(command, target + ": cannot write: " + error);
      status = ExitFailed;
      continue;
    }
    std::string before = look && look->codedBytesKnown
                             ? CodingName(*look) + ", " + std::to_string(look->codedBytes) + " coded bytes"
                             : "coded size unknown";
    std::printf("%s, page %u: %s -> %s: %s, %llu bytes\n", input.c_str(), p, before.c_str(), target.c_str(),
                code == CodeT6 ? "T.6" : "T.4 one-dimensional", static_cast<unsigned long long>(written));
  }
  CloseInput(in);
  return status;
}

}  // namespace rastel_tool
