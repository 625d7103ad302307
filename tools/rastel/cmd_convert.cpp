// rastel convert: re-encode pages as single-page TIFF files.
#include <cstdio>

#include "help.h"
#include "options.h"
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

std::string TooWideForT4(const std::string& input, uint32_t page, uint32_t width) {
  return input + ", page " + std::to_string(page) + " is " + std::to_string(width) +
         " pixels wide, too wide for T.4 one-dimensional coding; use T.6 (--coding t6)";
}

}  // namespace

int RunConvert(const std::vector<std::string>& args) {
  const std::string command = "convert";
  std::string output, input;
  uint32_t page = 1;
  bool pageGiven = false, all = false;
  uint32_t code = CodeT6;
  const std::vector<Option> table = {
      OutputOption(output),
      PageOption(page, &pageGiven),
      FlagOption({"--all"}, all),
      {{"--coding"}, true, "--coding is t6 or t4", [&code](const std::string& v) {
         if (v == "t6") code = CodeT6;
         else if (v == "t4") code = CodeT4OneD;
         else return false;
         return true;
       }},
  };
  int parsed = ParseArguments(command, kConvertHelp, args, table,
                              {[&input](const std::string& a) {
                                 if (!input.empty()) return false;
                                 input = a;
                                 return true;
                               }, "one input file only (use --all for every page)"});
  if (parsed >= 0) return parsed;
  if (input.empty()) return UsageError(command, "no input file given");
  if (output.empty()) return UsageError(command, "no output file given (-o OUT.tif)");
  if (all && pageGiven) return UsageError(command, "--page and --all exclude each other");
  std::string ext = Extension(output);
  if (ext != "tif" && ext != "tiff") return UsageError(command, "the output must be a .tif file");

  if (!all && SameFile(output, input)) {
    Complain(command, IsInputMessage(output));
    return ExitUsage;
  }

  Input in;
  if (!OpenInput(command, input, in)) return ExitFailed;
  uint32_t first = all ? 1 : page, last = all ? in.pages : page;
  if (first > in.pages) {
    Complain(command, NoPageMessage(input, first, in.pages));
    CloseInput(in);
    return ExitFailed;
  }
  int status = all && in.incomplete ? ExitFailed : ExitOk;
  for (uint32_t p = first; p <= last; ++p) {
    std::string target = all ? NumberedName(output, p) : output;
    if (SameFile(target, input)) {
      Complain(command, IsInputMessage(target));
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
      Complain(command, TooWideForT4(input, p, width));
      status = ExitFailed;
      continue;
    }
    result = WriteTiffFromImage(&image, code, pending.temporary.c_str());
    ReleaseImage(image);
    if (result != 0) {
      AbandonOutput(pending);
      ComplainPage(command, input, p, result);
      if (result == RloErrorBadArgument && code == CodeT4OneD)
        Complain(command, TooWideForT4(input, p, width));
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
