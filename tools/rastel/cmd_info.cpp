// rastel info: what every page of a file holds.
#include <cstdio>

#include "help.h"
#include "json.h"
#include "tiff_look.h"
#include "tool.h"

namespace rastel_tool {

namespace {

constexpr uint32_t kDefaultThreshold = 10;

struct PageFacts {
  uint32_t page = 0;
  int32_t code = 0;  // the reader's result
  RloImage image{};  // the record as the reader filled it (blocks released)
  PageLook look;
  bool looked = false;
  bool blank = false;
};

const char* UnitName(uint32_t unit) {
  switch (unit) {
    case 1: return "(no unit)";
    case 3: return "pixels per centimetre";
    default: return "dpi";
  }
}

const char* UnitToken(uint32_t unit) {
  switch (unit) {
    case 1: return "none";
    case 3: return "centimetre";
    default: return "inch";
  }
}

const char* PhotometricName(uint16_t photometric) {
  return photometric ? "min-is-black" : "min-is-white";
}

PageFacts Examine(Input& input, uint32_t page, uint32_t threshold) {
  PageFacts f;
  f.page = page;
  f.looked = LookAtPage(input.source, page, f.look);
  f.code = ReadPage(input, page, f.image);
  if (f.code == 0) {
    int32_t white = 0;
    IsWhiteImage(&f.image, threshold, &white);
    f.blank = white != 0;
    ReleaseImage(f.image);
  }
  return f;
}

void PrintText(const PageFacts& f) {
  const RloImage& r = f.image;
  std::printf("  page %u:", f.page);
  if (f.code != 0 && r.width == 0) {
    std::printf(" %s (%d)\n", ResultMessage(f.code).c_str(), f.code);
    if (f.looked) std::printf("    coding        %s\n", CodingName(f.look).c_str());
    return;
  }
  std::printf(" %u x %u pixels, %u x %u %s\n", r.width, r.height, r.xResolution, r.yResolution,
              UnitName(f.look.resolutionUnit));
  if (f.looked) std::printf("    coding        %s\n", CodingName(f.look).c_str());
  std::printf("    fill order    %s\n",
              r.msbFirst ? "most significant bit first" : "least significant bit first");
  std::printf("    photometric   %s\n", PhotometricName(r.photometric));
  if (f.looked) {
    if (f.look.strips > 1)
      std::printf("    strips        %u, %u rows each\n", f.look.strips, r.rowsPerStrip);
    else
      std::printf("    strips        1\n");
    if (f.look.codedBytesKnown)
      std::printf("    coded bytes   %llu\n", static_cast<unsigned long long>(f.look.codedBytes));
  }
  if (f.code == 0)
    std::printf("    blank         %s\n", f.blank ? "yes" : "no");
  else
    std::printf("    error         %s (%d)\n", ResultMessage(f.code).c_str(), f.code);
}

std::string PageJson(const PageFacts& f) {
  const RloImage& r = f.image;
  std::string j = "{\"page\": " + std::to_string(f.page);
  if (r.width != 0 || f.code == 0) {
    j += ", \"width\": " + std::to_string(r.width) + ", \"height\": " + std::to_string(r.height);
    j += ", \"xResolution\": " + std::to_string(r.xResolution) +
         ", \"yResolution\": " + std::to_string(r.yResolution);
    j += ", \"resolutionUnit\": " + JsonString(UnitToken(f.look.resolutionUnit));
    j += ", \"fillOrder\": " + JsonString(r.msbFirst ? "msb-first" : "lsb-first");
    j += ", \"photometric\": " + JsonString(PhotometricName(r.photometric));
    j += ", \"rowsPerStrip\": " + std::to_string(r.rowsPerStrip);
  }
  if (f.looked) {
    j += ", \"coding\": " + JsonString(CodingToken(f.look)) +
         ", \"codingName\": " + JsonString(CodingName(f.look));
    j += ", \"strips\": " + std::to_string(f.look.strips ? f.look.strips : 1);
    if (f.look.codedBytesKnown) j += ", \"codedBytes\": " + std::to_string(f.look.codedBytes);
  }
  if (f.code == 0) {
    j += std::string(", \"blank\": ") + (f.blank ? "true" : "false");
  } else {
    j += ", \"error\": " + JsonString(ResultMessage(f.code)) + ", \"code\": " + std::to_string(f.code);
  }
  return j + "}";
}

}  // namespace

int RunInfo(const std::vector<std::string>& args) {
  const std::string command = "info";
  bool json = false;
  uint32_t threshold = kDefaultThreshold;
  std::vector<std::string> files;
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value;
    bool missing = false;
    if (options && (a == "--help" || a == "-h")) {
      std::fputs(kInfoHelp, stdout);
      return ExitOk;
    } else if (options && a == "--") {
      options = false;
    } else if (options && a == "--json") {
      json = true;
    } else if (options && TakeOption(args, i, "--threshold", value, missing)) {
      if (missing || !ParseUnsigned(value, 65537, threshold))
        return UsageError(command, "--threshold needs a number from 0 to 65537");
    } else if (options && a.size() > 1 && a[0] == '-') {
      return UsageError(command, "unknown option: " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return UsageError(command, "no file given");

  int status = ExitOk;
  std::string out = "{\"files\": [";
  for (size_t n = 0; n < files.size(); ++n) {
    Input input;
    if (json && n) out += ", ";
    if (!OpenInput(command, files[n], input)) {
      status = ExitFailed;
      if (json) {
        out += "{\"file\": " + JsonString(files[n]) + ", \"error\": " + JsonString(input.failure);
        if (input.code) out += ", \"code\": " + std::to_string(input.code);
        out += "}";
      }
      continue;
    }
    if (json) {
      out += "{\"file\": " + JsonString(files[n]) + ", \"pageCount\": " + std::to_string(input.pages) +
             ", \"pages\": [";
    } else {
      std::printf("%s: %u page%s\n", files[n].c_str(), input.pages, input.pages == 1 ? "" : "s");
    }
    for (uint32_t page = 1; page <= input.pages; ++page) {
      PageFacts f = Examine(input, page, threshold);
      if (f.code != 0) {
        ComplainPage(command, files[n], page, f.code);
        status = ExitFailed;
      }
      if (json) {
        out += (page > 1 ? ", " : "") + PageJson(f);
      } else {
        PrintText(f);
      }
    }
    if (json) out += "]}";
    CloseInput(input);
  }
  if (json) std::printf("%s]}\n", out.c_str());
  return status;
}

}  // namespace rastel_tool
