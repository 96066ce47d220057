// One QApplication and one Qt GUI session (our message pump, the Qt application
// backend) for the whole test program, on the offscreen platform, with a private
// runtime folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <memory>

#include "app/ProgramDialogs.h"
#include "platform/Application.h"
#include "qt/QtApplication.h"

namespace {

class AppEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        char folder[] = "/tmp/velmora-app-tests-XXXXXX";
        if (::mkdtemp(folder)) {
            runtime_ = folder;
            ::setenv("XDG_RUNTIME_DIR", folder, 1);
        }
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        session_ = std::make_unique<velmora::TQtGuiSession>();
        velmora::RegisterProgramDialogs();
        velmora::Application().SetTitle("Velmora");
    }
    void TearDown() override {
        session_.reset();
        app_.reset();
        std::error_code ec;
        if (!runtime_.empty()) std::filesystem::remove_all(runtime_, ec);
    }

  private:
    std::string runtime_;
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<velmora::TQtGuiSession> session_;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
