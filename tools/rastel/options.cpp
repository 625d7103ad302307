#include "options.h"

#include <cstdio>

#include "tool.h"

namespace rastel_tool {

namespace {

// The option of `table` that `argument` names (exactly, or as
// "--name=VALUE" with a value), or null.  `inlineValue` is set for the
// second form.
const Option* Find(const std::vector<Option>& table, const std::string& argument, std::string& inlineValue,
                   bool& hasInline) {
  hasInline = false;
  for (const Option& option : table) {
    for (const std::string& name : option.names) {
      if (argument == name) return &option;
      if (option.hasValue && name.size() > 2 && argument.size() > name.size() + 1 &&
          argument.compare(0, name.size(), name) == 0 && argument[name.size()] == '=') {
        inlineValue = argument.substr(name.size() + 1);
        hasInline = true;
        return &option;
      }
    }
  }
  return nullptr;
}

}  // namespace

int ParseArguments(const std::string& command, const char* help, const std::vector<std::string>& args,
                   const std::vector<Option>& table, const Positionals& positionals) {
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && (a == "--help" || a == "-h")) {
      std::fputs(help, stdout);
      return ExitOk;
    }
    if (options && a == "--") {
      options = false;
      continue;
    }
    std::string value;
    bool hasInline = false;
    const Option* option = options ? Find(table, a, value, hasInline) : nullptr;
    if (option) {
      bool missing = false;
      if (option->hasValue && !hasInline) {
        if (i + 1 < args.size()) value = args[++i];
        else missing = true;
      }
      if (missing || !option->take(value)) return UsageError(command, option->error);
      continue;
    }
    if (options && a.size() > 1 && a[0] == '-') return UsageError(command, "unknown option: " + a);
    if (!positionals.take(a)) return UsageError(command, positionals.error);
  }
  return -1;
}

Option OutputOption(std::string& output) {
  return {{"-o", "--output"}, true, "-o needs a file name", [&output](const std::string& v) {
            output = v;
            return !v.empty();
          }};
}

Option PageOption(uint32_t& page, bool* given) {
  return {{"--page"}, true, "--page needs a page number from 1 to " + std::to_string(kMaxPage),
          [&page, given](const std::string& v) {
            if (!ParseUnsigned(v, kMaxPage, page) || page == 0) return false;
            if (given) *given = true;
            return true;
          }};
}

Option ThresholdOption(uint32_t& threshold) {
  return {{"--threshold"}, true, "--threshold needs a number from 0 to " + std::to_string(kMaxThreshold),
          [&threshold](const std::string& v) { return ParseUnsigned(v, kMaxThreshold, threshold); }};
}

Option FlagOption(std::vector<std::string> names, bool& flag, bool value) {
  return {std::move(names), false, "", [&flag, value](const std::string&) {
            flag = value;
            return true;
          }};
}

std::string NoPageMessage(const std::string& file, uint32_t page, uint32_t pages) {
  return file + ": there is no page " + std::to_string(page) + " (the file has " + std::to_string(pages) + ")";
}

std::string IsInputMessage(const std::string& output) { return output + ": is the input file; not written over"; }

}  // namespace rastel_tool
