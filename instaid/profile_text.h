// The text of a profile (INI) file as the system's profile functions take
// it apart and write it back: sections of keys, names compared without case
// and without the blanks around them, the first section and the first key of
// a name found.  The merge keeps one of these as its copy of the target (so
// it reads the target once, not once per entry); natively the profile
// functions themselves are built on it.
//
// Lines are split at CR or LF and trimmed; empty lines go; "[name]" opens a
// section, its name ending at the last "]" ("[" without "]" is an ordinary
// line); "name=value" is a key, a
// line without "=" a key without value; a key with an empty name directly
// after another key with an empty name is dropped, as the system drops it.
// The lines before the first header form a first section without a name.
//
// The system reads the file anew at every call, so a change whose text
// reads back otherwise (a line end or trailing blank in a value, a new key
// without a name next to another, ...) is written as made but seen, by
// every later call, as the file reads back: the copy is then taken apart
// anew before its next use.
// A UTF-8 byte-order mark is kept; the text is otherwise taken as bytes.
#ifndef INSTAID_PROFILE_TEXT_H
#define INSTAID_PROFILE_TEXT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace instaid {

struct ProfileKey {
  std::string name;
  bool hasValue = false;
  std::string value;
  bool live = true;  // false once deleted (kept in place so indices hold)
};

class ProfileText {
 public:
  // Every operation is linear in the text or constant per call (names are
  // found through hash indices); throws std::bad_alloc when memory runs out.
  static ProfileText Parse(std::string_view text);
  // The file's bytes as the system writes them: "[name]" headers (none for
  // a section without a name), "name=value" lines, CR LF after each.
  std::string Unparse() const;

  // The key a read of `key` in `section` finds, or null.  Valid until the
  // next change.
  const ProfileKey* Find(std::string_view section, std::string_view key);
  // Writes `value` (leading blanks dropped) to `key` in `section`: an
  // existing key keeps its place and spelling, a new one goes to the end of
  // its section, a new section to the end.  False when nothing changes.
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  // Deletes the first key named `key` (compared without case, blanks kept)
  // in a section named `section`.  False when there is none.
  bool Delete(std::string_view section, std::string_view key);
  // Deletes the first section named `section` (compared as for Delete).
  bool DeleteSection(std::string_view section);
  // Takes the text apart anew from its bytes if a change left it otherwise
  // than the file reads back; the operations above do so first themselves.
  void Settle();

  // Calls `visit(sectionName)` for every live section in file order,
  // those without keys too.
  template <typename Visit>
  void ForEachSection(Visit visit) const {
    for (const Section& s : sections_) {
      if (s.live) visit(std::string_view(s.name));
    }
  }

  // Calls `visit(sectionName, key)` for every live key in file order.
  template <typename Visit>
  void ForEachKey(Visit visit) const {
    for (const Section& s : sections_) {
      if (!s.live) continue;
      for (const ProfileKey& k : s.keys) {
        if (k.live) visit(std::string_view(s.name), k);
      }
    }
  }

 private:
  // Sections and keys by folded name: the indices of the live ones, in
  // file order.
  using Index = std::unordered_map<std::string, std::vector<uint32_t>>;
  struct Section {
    std::string name;
    std::vector<ProfileKey> keys;
    Index index;
    bool live = true;
  };

  Section* FirstSection(const std::string& folded);
  const Section* FirstSection(const std::string& folded) const;
  Section& AddSection(std::string_view name);
  ProfileKey& AddKey(Section& section, ProfileKey key);

  bool utf8Mark_ = false;
  void Changed();

  bool unsettled_ = false;
  bool reparseOnChange_ = false;
  std::optional<std::string> asWritten_;  // the bytes of the last change, once settled
  std::vector<Section> sections_;
  Index index_;
};

// Whether `a` and `b` (both settled first) hold the same sections, and the
// same keys with the same values, in the same order, whatever their text
// looks like otherwise.  A section that a write made and the file lacks is
// a write the file lost, even without keys in it.
bool SameKeys(ProfileText& a, ProfileText& b);

// A value as a read hands it out: without a pair of quotes (" or ') around
// the whole value.
std::string_view Unquoted(std::string_view value);

// A name in the form names are compared in: without case (as the system
// folds it) and, unless `exact`, without the blanks around it.
std::string FoldedName(std::string_view name, bool exact = false);

}  // namespace instaid

#endif
