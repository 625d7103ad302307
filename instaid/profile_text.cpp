/*
 * Takes the bytes of a profile file apart into sections and keys, finds and changes them through
 * hash indices, and joins them into text again. A deleted entry stays in its vector with live off,
 * because the indices hold positions. Find, Set, Delete and DeleteSection begin with Settle, which
 * parses the text anew when an earlier change set unsettled_. A change ends in Changed, which
 * drops the bytes saved in asWritten_, so that Unparse builds the text afresh.
 */
#include "instaid/profile_text.h"

#include <new>
#include <utility>
#include <vector>

#include "instaid/win32.h"

namespace instaid {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1a';
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Whether a name or value written by a change reads back unchanged when the
// file is next read; when not, the text is read anew before the next use.
bool HasLineEnd(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The name comes in without leading blanks, so only its end is tested: "x " is written as "[x ]"
// and reads back as "x". An inner "]" does no harm, since a header ends at its last one.
bool ReadsBackAsHeader(std::string_view name) {
  return !name.empty() && !HasLineEnd(name) && !IsBlank(name.back());
}

// With an "=" in the name, key "a=b" and value "c" give the line "a=b=c", which reads back as key
// "a" with value "b=c".
bool ReadsBackAsKey(std::string_view name) {
  return !name.empty() && !HasLineEnd(name) && !IsBlank(name.back()) && name.front() != '[' &&
         name.find('=') == std::string_view::npos;
}

bool ReadsBackAsValue(std::string_view value) {
  return !HasLineEnd(value) && (value.empty() || !IsBlank(value.back()));
}

}  // namespace

void ProfileText::Changed() {
  asWritten_.reset();
  if (reparseOnChange_) unsettled_ = true;
}

void ProfileText::Settle() {
  if (!unsettled_) return;
  // The text is held in a local because the assignment below replaces every member, the flags and
  // asWritten_ among them; asWritten_ can be filled only after it. Pointers from Find and views of
  // the old strings end here.
  std::string text = Unparse();
  *this = Parse(text);
  // Until the next change the file holds the text as the change wrote it.
  asWritten_ = std::move(text);
}

bool SameKeys(ProfileText& a, ProfileText& b) {
  // Both are settled before views and pointers into them are collected, since a later reparse
  // would leave those dangling.
  a.Settle();
  b.Settle();
  std::vector<std::pair<std::string_view, const ProfileKey*>> keys;
  a.ForEachKey([&](std::string_view s, const ProfileKey& k) { keys.emplace_back(s, &k); });
  size_t i = 0;
  bool same = true;
  b.ForEachKey([&](std::string_view s, const ProfileKey& k) {
    if (!same) return;
    // The size test comes first, so keys[i] stays in range when b has more keys than a.
    if (i == keys.size() || keys[i].first != s || keys[i].second->name != k.name ||
        keys[i].second->hasValue != k.hasValue || keys[i].second->value != k.value) {
      same = false;
    }
    ++i;
  });
  // Fewer keys in b show up here as a short count. Sections are compared separately because
  // ForEachKey passes over those without keys.
  if (!same || i != keys.size()) return false;
  std::vector<std::string_view> sections;
  a.ForEachSection([&](std::string_view s) { sections.push_back(s); });
  i = 0;
  b.ForEachSection([&](std::string_view s) {
    if (same && (i == sections.size() || sections[i] != s)) same = false;
    ++i;
  });
  return same && i == sections.size();
}

std::string FoldedName(std::string_view name, bool exact) {
  if (!exact) name = Trim(name);
  std::string folded(name);
  bool ascii = true;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
#ifdef _WIN32
  // The system compares names without case in its own character set, not
  // only for ASCII: fold the way it does, so the copy finds what it finds.
  if (!ascii && folded.size() < 0x10000000u) {
    // This call only asks for the length in wide characters; when it returns 0, the ASCII folding
    // above stands as the result.
    const int n =
        MultiByteToWideChar(CP_ACP, 0, folded.data(), static_cast<int>(folded.size()), nullptr, 0);
    if (n > 0) {
      std::wstring wide(static_cast<size_t>(n), L'\0');
      MultiByteToWideChar(CP_ACP, 0, folded.data(), static_cast<int>(folded.size()), wide.data(),
                          n);
      CharLowerBuffW(wide.data(), static_cast<DWORD>(n));
      folded.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
    }
  }
#else
  (void)ascii;  // the platform layer compares ASCII letters only
#endif
  return folded;
}

std::string_view Unquoted(std::string_view value) {
  // The size test keeps a lone quote mark as it is.
  if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

ProfileText::Section& ProfileText::AddSection(std::string_view name) {
  if (sections_.size() >= 0xFFFFFFF0u) throw std::bad_alloc();
  // The push can move the whole vector, ending earlier references to sections. Appending the new
  // position keeps each index list in file order, so its front is the first live match.
  sections_.push_back(Section{std::string(name), {}, {}, true});
  index_[FoldedName(name, true)].push_back(static_cast<uint32_t>(sections_.size() - 1));
  return sections_.back();
}

ProfileKey& ProfileText::AddKey(Section& section, ProfileKey key) {
  if (section.keys.size() >= 0xFFFFFFF0u) throw std::bad_alloc();
  // Folded before the move below, after which key.name can no longer be relied on.
  const std::string folded = FoldedName(key.name, true);
  section.keys.push_back(std::move(key));
  section.index[folded].push_back(static_cast<uint32_t>(section.keys.size() - 1));
  return section.keys.back();
}

ProfileText ProfileText::Parse(std::string_view text) {
  ProfileText profile;
  if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
    profile.utf8Mark_ = true;
    text.remove_prefix(kUtf8Mark.size());
  }
  Section* section = &profile.AddSection("");
  // Whether the key before, in this section, has an empty name.
  bool previousEmpty = false;
  bool anyKey = false;
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    if (line.front() == '[') {
      // The header's name ends at the last "]" of the line.
      const size_t close = line.rfind(']');
      // "[a]b] c" opens the section "a]b"; what follows the last "]" is ignored.
      if (close != std::string_view::npos && close > 0) {
        section = &profile.AddSection(Trim(line.substr(1, close - 1)));
        // A later section without a name is written without its header:
        // once the file is written its keys join the section before.
        if (section->name.empty()) profile.reparseOnChange_ = true;
        anyKey = previousEmpty = false;
        continue;
      }
      // A "[" without "]" is an ordinary line.
    }
    ProfileKey key;
    // The first "=" splits the line: "a = b=c" gives the name "a" and the value "b=c".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      key.name = std::string(line);
    } else {
      key.name = std::string(Trim(line.substr(0, eq)));
      key.hasValue = true;
      key.value = std::string(TrimLeft(line.substr(eq + 1)));
    }
    // Of "=1" followed by "=2" only the first is kept; with "x=0" between them both stay.
    if (!key.name.empty() || !anyKey || !previousEmpty) {
      previousEmpty = key.name.empty();
      anyKey = true;
      profile.AddKey(*section, std::move(key));
    }
  }
  return profile;
}

std::string ProfileText::Unparse() const {
  // After Settle the parsed form can hold less than the file: a value set as "v " is now "v", but
  // the bytes written still have the blank.
  if (asWritten_) return *asWritten_;
  size_t size = utf8Mark_ ? kUtf8Mark.size() : 0;
  for (const Section& s : sections_) {
    if (!s.live) continue;
    if (!s.name.empty()) size += s.name.size() + 4;
    for (const ProfileKey& k : s.keys) {
      if (k.live) size += k.name.size() + k.value.size() + 3;
    }
  }
  std::string out;
  out.reserve(size);
  if (utf8Mark_) out += kUtf8Mark;
  for (const Section& s : sections_) {
    if (!s.live) continue;
    if (!s.name.empty()) {
      out += '[';
      out += s.name;
      out += "]\r\n";
    }
    for (const ProfileKey& k : s.keys) {
      if (!k.live) continue;
      out += k.name;
      if (k.hasValue) {
        out += '=';
        out += k.value;
      }
      out += "\r\n";
    }
  }
  return out;
}

ProfileText::Section* ProfileText::FirstSection(const std::string& folded) {
  const auto it = index_.find(folded);
  // Deleting the last section of a name leaves its map entry with an empty list, so that counts as
  // not found too.
  return it == index_.end() || it->second.empty() ? nullptr : &sections_[it->second.front()];
}

const ProfileText::Section* ProfileText::FirstSection(const std::string& folded) const {
  const auto it = index_.find(folded);
  return it == index_.end() || it->second.empty() ? nullptr : &sections_[it->second.front()];
}

const ProfileKey* ProfileText::Find(std::string_view section, std::string_view key) {
  Settle();
  // Only the first section of this name is searched, whereas Delete goes on to later ones.
  const Section* s = FirstSection(FoldedName(section));
  if (s == nullptr) return nullptr;
  const auto it = s->index.find(FoldedName(key));
  return it == s->index.end() || it->second.empty() ? nullptr : &s->keys[it->second.front()];
}

bool ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
  Settle();
  Section* s = FirstSection(FoldedName(section));
  if (s == nullptr) {
    s = &AddSection(TrimLeft(section));
    if (!ReadsBackAsHeader(s->name)) unsettled_ = true;
  }
  ProfileKey* k = nullptr;
  const auto it = s->index.find(FoldedName(key));
  if (it != s->index.end() && !it->second.empty()) {
    k = &s->keys[it->second.front()];
  } else {
    k = &AddKey(*s, ProfileKey{std::string(TrimLeft(key)), false, {}, true});
    if (!ReadsBackAsKey(k->name)) unsettled_ = true;
  }
  value = TrimLeft(value);
  // A new key has hasValue false, so it gets past this test even with an empty value. An existing
  // line "k" set to an empty value also changes, to "k=".
  if (k->hasValue && k->value == value) return false;
  k->hasValue = true;
  k->value = std::string(value);
  if (!ReadsBackAsValue(k->value)) unsettled_ = true;
  Changed();
  return true;
}

bool ProfileText::Delete(std::string_view section, std::string_view key) {
  Settle();
  // Exact folding keeps blanks, so " a" does not match "a" here, though it does in Find.
  const auto sections = index_.find(FoldedName(section, true));
  if (sections == index_.end()) return false;
  const std::string folded = FoldedName(key, true);
  for (uint32_t si : sections->second) {
    Section& s = sections_[si];
    const auto keys = s.index.find(folded);
    if (keys == s.index.end() || keys->second.empty()) continue;
    const uint32_t at = keys->second.front();
    s.keys[at].live = false;
    Changed();
    // The next key of the same name moves to the front: with "a=1" and "a=2", Find now returns the
    // second.
    keys->second.erase(keys->second.begin());
    // Two keys without a name now next to each other: the second one is
    // dropped when the file is next read.
    for (uint32_t next = at + 1; next < s.keys.size(); ++next) {
      // Deleted keys are not written, so they do not separate their neighbours in the file.
      if (!s.keys[next].live) continue;
      if (s.keys[next].name.empty()) unsettled_ = true;
      break;
    }
    return true;
  }
  return false;
}

bool ProfileText::DeleteSection(std::string_view section) {
  Settle();
  const auto sections = index_.find(FoldedName(section, true));
  if (sections == index_.end() || sections->second.empty()) return false;
  // The keys keep their own live flags; Unparse and ForEachKey skip the section as a whole. A
  // later section of the same name then becomes the one Find and Set use.
  sections_[sections->second.front()].live = false;
  sections->second.erase(sections->second.begin());
  Changed();
  return true;
}

}  // namespace instaid
