// Dialog template 129 of instaid.dll, as the installer finds it: loaded from
// the DLL by number under language 1031, parsed, and compared field by field
// with the "Viewer Setup" page.
//
//   instaid_template PATH_TO_instaid.dll
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Set by main from the command line. It stays null when no path is given, and the test then stops
// with the usage text.
const char* dllPath = nullptr;

// Reads the template's fields in order, never past its end.
class TemplateReader {
 public:
  // The bytes are borrowed, not copied, so the module that holds the resource must stay loaded
  // while the reader is in use.
  TemplateReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // A failure sticks: after one read that lacks bytes, later reads give 0 or an empty string. The
  // caller can therefore read many fields and check once at the end.
  bool ok() const { return ok_; }
  size_t offset() const { return at_; }

  // Copied with memcpy because the address need not be aligned for a 16-bit load. A failed read
  // gives 0 and does not move the offset.
  uint16_t Word() {
    if (!Have(2)) return 0;
    uint16_t v;
    std::memcpy(&v, data_ + at_, 2);
    at_ += 2;
    return v;
  }
  // The low word comes first, so the words 0x0001 and 0x5000 give 0x50000001. It is read in a
  // statement of its own because C++ does not fix the order in which the operands of | are
  // evaluated.
  uint32_t Dword() {
    const uint32_t low = Word();
    return low | (static_cast<uint32_t>(Word()) << 16);
  }
  int16_t Short() { return static_cast<int16_t>(Word()); }
  // A zero-terminated UTF-16 string; the texts here are plain ASCII.
  std::string Text() {
    std::string out;
    // Word gives 0 at the end of the data, so a string without its terminator ends the loop too. A
    // character outside ASCII becomes '?'.
    for (uint16_t c; ok_ && (c = Word()) != 0;) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
  }
  // A string, or 0xFFFF and a number (given back as "#number").
  std::string TextOrNumber() {
    // The first word is only looked at here, without moving on, so that Text can still read it as
    // the first character.
    if (!Have(2)) return {};
    uint16_t first;
    std::memcpy(&first, data_ + at_, 2);
    if (first == 0xFFFF) {
      // Steps over the 0xFFFF marker; the word after it is the number, so 0xFFFF 0x0080 gives
      // "#128".
      Word();
      std::string number = "#";  // (not "#" + ...: a false -Wrestrict in g++ 12)
      number += std::to_string(Word());
      return number;
    }
    return Text();
  }
  // Rounds up to a multiple of 4, counted from the start of the template: 61 becomes 64, and 64
  // stays. The result may lie past the end, which the next read then reports.
  void AlignDword() { at_ = (at_ + 3) & ~size_t{3}; }

 private:
  bool Have(size_t n) {
    if (!ok_ || at_ + n > size_) ok_ = false;
    return ok_;
  }
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

// The extended style and the creation data are not kept here, since the test expects both to be
// zero and checks them while reading.
struct Control {
  uint16_t id;
  std::string cls;  // "#128" button, "#129" edit, "#130" static, "#131" list box
  std::string text;
  int16_t x, y, cx, cy;
  uint32_t style;
};

bool operator==(const Control& a, const Control& b) {
  return a.id == b.id && a.cls == b.cls && a.text == b.text && a.x == b.x && a.y == b.y &&
         a.cx == b.cx && a.cy == b.cy && a.style == b.style;
}

// GoogleTest finds this through Control's namespace and prints the fields of a control that
// differs instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const Control& c) {
  char style[16];
  std::snprintf(style, sizeof style, "0x%08lx", static_cast<unsigned long>(c.style));
  return os << "{" << c.id << " " << c.cls << " \"" << c.text << "\" " << c.x << "," << c.y << " "
            << c.cx << "x" << c.cy << " " << style << "}";
}

// Styles are compared whole, so a bit too many in the template fails the test just as a missing
// one does.
constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
constexpr uint32_t kGroupBox = kChild | BS_GROUPBOX;
constexpr uint32_t kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
constexpr uint32_t kLabel = kChild | WS_GROUP | SS_LEFT;
constexpr uint32_t kEdit = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// These must stay above kControls: objects in one source file are initialized in order, and the
// table copies these strings.
const std::string kBtn = "#128", kEd = "#129", kSt = "#130", kLb = "#131";

// The order counts as well as the content, because the test compares entry by entry with the order
// in the template.
const std::vector<Control> kControls = {
    {1017, kBtn, "_Cache", 7, 7, 150, 77, kGroupBox},
    {1020, kBtn, "_Logging", 7, 88, 150, 93, kGroupBox},
    {1024, kBtn, "_Archives", 161, 7, 195, 174, kGroupBox},
    {1000, kLb, "", 166, 19, 104, 80,
     kChild | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT},
    {1001, kBtn, "_&Add", 285, 31, 50, 14, kButton},
    {1002, kBtn, "_&Remove", 285, 59, 50, 14, kButton},
    {1026, kSt, "_Archive", 173, 109, 37, 8, kLabel},
    {1003, kEd, "", 216, 105, 40, 14, kEdit},
    {1027, kSt, "_DLL", 172, 132, 40, 8, kLabel},
    {1004, kEd, "", 216, 129, 126, 14, kEdit},
    {1005, kBtn, "_Browse ...", 234, 153, 50, 14, kButton},
    {4, kBtn, "<&Back", 186, 191, 50, 14, kButton},
    {1, kBtn, "&Next>", 236, 191, 50, 14, kButton},
    {2, kBtn, "Cancel", 306, 191, 50, 14, kButton},
    {1019, kSt, "_Directory", 15, 40, 39, 8, kLabel},
    {1018, kSt, "_Files", 15, 25, 41, 8, kLabel},
    {1009, kEd, "", 59, 38, 95, 14, kEdit},
    {1011, kBtn, "_Enable background cache", 15, 60, 137, 10,
     kChild | WS_TABSTOP | BS_AUTOCHECKBOX},
    {1023, kSt, "_Filename", 16, 145, 33, 8, kLabel},
    {1013, kBtn, "_Browse ...", 54, 162, 50, 14, kButton},
    {1014, kEd, "", 52, 143, 98, 14, kEdit},
    {1021, kSt, "_Level", 16, 106, 34, 8, kLabel},
    {1022, kSt, "_Filesize", 15, 124, 34, 8, kLabel},
    {1015, kEd, "", 52, 120, 52, 14, kEdit},
    {1016, kEd, "", 59, 23, 40, 14, kEdit},
    {1028, kEd, "", 52, 102, 20, 14, kEdit},
    {1030, kSt, "_Priority", 283, 109, 38, 8, kLabel},
    {1031, kEd, "", 323, 105, 18, 14, kEdit},
    {1032, kSt, "_(NT/Windows95 only)", 27, 71, 98, 8, kLabel},
};

// `found` carries the address of the caller's vector through the API's integer parameter.
// Returning TRUE keeps the enumeration going, so every language is collected.
BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR found) {
  reinterpret_cast<std::vector<WORD>*>(found)->push_back(language);
  return TRUE;
}

TEST(DialogTemplate, IsTheViewerSetupPage) {
  ASSERT_NE(dllPath, nullptr) << "usage: instaid_template PATH_TO_instaid.dll";
  HMODULE dll = LoadLibraryA(dllPath);
  ASSERT_NE(dll, nullptr) << "cannot load " << dllPath;

  std::vector<WORD> languages;
  // The type is given as a number because RT_DIALOG is a wide or a narrow pointer depending on
  // UNICODE, and this call needs the narrow one.
  EnumResourceLanguagesA(dll, MAKEINTRESOURCEA(5) /* RT_DIALOG */, MAKEINTRESOURCEA(129),
                         CollectLanguage, reinterpret_cast<LONG_PTR>(&languages));
  // Exactly one entry is expected, so a second copy of the template in another language fails
  // here.
  EXPECT_EQ(languages, std::vector<WORD>{1031});

  HRSRC found = FindResourceExA(dll, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(129), 1031);
  ASSERT_NE(found, nullptr);
  HGLOBAL loaded = LoadResource(dll, found);
  ASSERT_NE(loaded, nullptr);
  const auto* data = static_cast<const uint8_t*>(LockResource(loaded));
  const size_t size = SizeofResource(dll, found);
  ASSERT_NE(data, nullptr);

  TemplateReader r(data, size);
  const uint32_t style = r.Dword();
  // An extended template starts with the words 1 and 0xFFFF, which puts 0xFFFF in the upper half
  // of this value. Its fields are laid out differently, so reading on would make no sense.
  ASSERT_NE(style & 0xFFFF0000u, 0xFFFF0000u) << "an extended template, not a plain one";
  EXPECT_EQ(style,
            static_cast<uint32_t>(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU));
  EXPECT_EQ(r.Dword(), 0u);  // extended style
  const uint16_t count = r.Word();
  // The declarators are evaluated from left to right, so the four reads follow the order in the
  // template.
  const int16_t x = r.Short(), y = r.Short(), cx = r.Short(), cy = r.Short();
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(cx, 363);
  EXPECT_EQ(cy, 212);
  EXPECT_EQ(r.TextOrNumber(), "");  // no menu
  EXPECT_EQ(r.TextOrNumber(), "");  // the standard dialog class
  EXPECT_EQ(r.Text(), "Viewer Setup");
  // The point size and the font name are there only because the style has DS_SETFONT.
  EXPECT_EQ(r.Word(), 8);
  EXPECT_EQ(r.Text(), "MS Sans Serif");

  std::vector<Control> controls;
  // The check of ok() ends the loop early when the count promises more controls than the data
  // holds.
  for (uint16_t i = 0; i < count && r.ok(); ++i) {
    // Each control starts on a 4-byte boundary, while the strings and words before it can end on
    // any even offset.
    r.AlignDword();
    Control c;
    c.style = r.Dword();
    EXPECT_EQ(r.Dword(), 0u) << "extended style of control " << i;
    c.x = r.Short();
    c.y = r.Short();
    c.cx = r.Short();
    c.cy = r.Short();
    c.id = r.Word();
    c.cls = r.TextOrNumber();
    c.text = r.TextOrNumber();
    // Zero means that no creation data follows, so the next control begins at the next aligned
    // offset.
    EXPECT_EQ(r.Word(), 0) << "creation data of control " << i;
    controls.push_back(c);
  }
  ASSERT_TRUE(r.ok()) << "the template ends early";
  EXPECT_LE(r.offset(), size);
  // The loop below uses one index for both lists, so a difference in length has to stop the test
  // here.
  ASSERT_EQ(controls.size(), kControls.size());
  for (size_t i = 0; i < controls.size(); ++i) {
    EXPECT_EQ(controls[i], kControls[i]) << "control " << i << " in tab order";
  }
  // The resource's memory goes with the module, so this comes after the last use of the reader.
  FreeLibrary(dll);
}

}  // namespace

int main(int argc, char** argv) {
  // GoogleTest takes its own flags out of argv, so what is left in argv[1] is the path of the DLL.
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) dllPath = argv[1];
  return RUN_ALL_TESTS();
}
