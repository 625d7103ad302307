// The application object: the one object that stands for the library while
// it is loaded.  A global InstaidApp is constructed when the library loads
// and destroyed when it unloads; it keeps no data between calls.
#ifndef INSTAID_APP_H
#define INSTAID_APP_H

namespace instaid {

class AppObject {
 public:
  explicit AppObject(const char* name);
  virtual ~AppObject();
  AppObject(const AppObject&) = delete;
  AppObject& operator=(const AppObject&) = delete;

  // The library's application object, or null before it is constructed and
  // after it is destroyed.
  static AppObject* Current();
  const char* Name() const { return name_; }

 private:
  const char* name_;
};

class InstaidApp final : public AppObject {
 public:
  InstaidApp();
};

}  // namespace instaid

#endif
