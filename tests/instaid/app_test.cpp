// The application object exists while the library is loaded, before any
// call, and stays the one object of the library.
#include "instaid/app.h"

#include <gtest/gtest.h>

namespace {

TEST(AppObject, TheLibrarysObjectIsThereFromTheStart) {
  instaid::AppObject* app = instaid::AppObject::Current();
  ASSERT_NE(app, nullptr);
  EXPECT_STREQ(app->Name(), "instaid");
  {
    instaid::InstaidApp another;  // a second object takes nothing over
    EXPECT_EQ(instaid::AppObject::Current(), app);
  }
  EXPECT_EQ(instaid::AppObject::Current(), app);
}

}  // namespace
