/*
 * Turns a document identifier into a relative path, or into an empty string if one of its names
 * breaks the rule. FolderDocumentPath cuts the identifier at each "/" and appends a name only
 * after GoodName accepts it. Nothing is kept between calls.
 */
#include "folder_id.h"

#include <cctype>

namespace rastel_archive {

namespace {

bool NameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '+' || c == '.';
}

// "CON", "aux.tif", "Com1.x": names that open a device wherever they stand.
bool DeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CLOCK$")
    return true;
  // Exactly four characters: "COM1" is refused, "COM10" passes.
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '0' && base[3] <= '9';
}

bool GoodName(const std::string& name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  for (char c : name)
    if (!NameCharacter(c)) return false;
  return !DeviceName(name);
}

}  // namespace

std::string FolderDocumentPath(const std::string& id, char sep) {
  if (id.empty() || id.size() > kMaxIdLength) return {};
  std::string path;
  size_t start = 0;
  while (true) {
    size_t slash = id.find('/', start);
    std::string name =
        id.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // "a//b" and "a/" both yield an empty name here, which GoodName refuses; after a final "/"
    // start equals the size, which substr allows.
    if (!GoodName(name)) return {};
    path += name;
    if (slash == std::string::npos) break;
    path += sep;
    start = slash + 1;
  }
  return path;
}

}  // namespace rastel_archive
