// The program as `cmake --install` lays it out in a prefix: the files a
// desktop and its software centre expect, checked with the desktop's own
// validators; then the installed program and velmora-cli, started from there
// as the menu entry starts them, against the sample sources, keeping every
// file they write in the user's folders.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QSettings>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "net/endpoints.h"
#include "platform/program_places.h"
#include "support/accepted_profile.h"
#include "support/loopback_servers.h"
#include "support/sample_server_suite.h"
#include "support/temp_folder.h"
#include "update/version_check.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::RawHttpServer;
using testing::RawReply;

constexpr int kGenerousWaitMs = 120000;  // only so a broken build cannot hang

std::set<std::string> files_below(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files.insert(fs::relative(entry.path(), root).string());
    return files;
}

// Runs a program to its end; its exit code, -1 when it did not end normally.
int run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment, QByteArray* output = nullptr) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(kGenerousWaitMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output) *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class InstalledProgram : public SampleServerSuite {
  protected:
    static void SetUpTestSuite() {
        SampleServerSuite::SetUpTestSuite();
        root_ = new TempFolder("velmora_installed_");
        const int code =
            run(QStringLiteral(VELMORA_CMAKE),
                {QStringLiteral("--install"), QStringLiteral(VELMORA_BUILD_DIR),
                 QStringLiteral("--prefix"), QString::fromStdString(prefix().string())},
                QProcessEnvironment::systemEnvironment());
        ASSERT_EQ(code, 0);
    }
    static void TearDownTestSuite() {
        std::system(("chmod -R u+w '" + root_->path().string() + "'").c_str());
        delete root_;
        root_ = nullptr;
        SampleServerSuite::TearDownTestSuite();
    }
    static fs::path prefix() { return root_->path() / "usr"; }

    static inline TempFolder* root_ = nullptr;
};

TEST_F(InstalledProgram, LaysOutWhatTheDesktopExpectsAndPassesItsValidators) {
    const std::set<std::string> files = files_below(prefix());
    for (const char* expected : {
             "bin/velmora",
             "bin/velmora-cli",
             "share/applications/app.velmora.Velmora.desktop",
             "share/metainfo/app.velmora.Velmora.metainfo.xml",
             "share/icons/hicolor/scalable/apps/velmora.svg",
             "share/man/man1/velmora.1.gz",
             "share/man/man1/velmora-cli.1.gz",
             "share/doc/velmora/copyright",
             "share/doc/velmora/changelog.gz",
             "share/velmora/agreement.txt",
             "share/velmora/velmora.svg",
         })
        EXPECT_EQ(files.count(expected), 1u) << expected;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const QImage icon(QString::fromStdString(
            (prefix() / "share/icons/hicolor" / name / "apps/velmora.png").string()));
        EXPECT_EQ(icon.size(), QSize(size, size)) << name;
        // Drawn, not blank: the flame's centre is opaque.
        if (!icon.isNull()) {
            EXPECT_EQ(qAlpha(icon.pixel(size / 2, size * 3 / 4)), 255) << name;
        }
    }
    // The menu entry starts the program by name, from the prefix's bin/.
    QSettings entry(QString::fromStdString(
                        (prefix() / "share/applications/app.velmora.Velmora.desktop").string()),
                    QSettings::IniFormat);
    EXPECT_EQ(entry.value(QStringLiteral("Desktop Entry/Exec")).toString(),
              QStringLiteral("velmora"));
    EXPECT_EQ(entry.value(QStringLiteral("Desktop Entry/Icon")).toString(),
              QStringLiteral("velmora"));
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    EXPECT_EQ(run(QStringLiteral("desktop-file-validate"),
                  {QString::fromStdString(
                      (prefix() / "share/applications/app.velmora.Velmora.desktop").string())},
                  environment),
              0);
    EXPECT_EQ(run(QStringLiteral("appstreamcli"),
                  {QStringLiteral("validate"), QStringLiteral("--no-net"),
                   QString::fromStdString(
                       (prefix() / "share/metainfo/app.velmora.Velmora.metainfo.xml").string())},
                  environment),
              0);
    EXPECT_TRUE(program_places_for(prefix() / "bin").installed);
}

TEST_F(InstalledProgram, StartsFromThePrefixAndKeepsItsFilesInTheUsersFolders) {
    TempFolder home("velmora_installed_home_");
    const fs::path config_home = home.path() / "config";
    testing::write_accepted_profile(config_home);
    RawHttpServer service([](const std::string&) {
        return RawReply{RawHttpServer::reply(
            "200 OK", "", std::string(R"({"bb_id":")") + kLocalVersion + R"("})")};
    });
    Endpoints endpoints = server_->endpoints();
    endpoints.service_base_url = "http://127.0.0.1:" + std::to_string(service.port());
    // Where an installed copy looks for the overrides: nothing beside it.
    ASSERT_TRUE(save_endpoints(endpoints, config_home / "Velmora" / "endpoints.ini"));

    // A package's tree, as far as permissions go (root writes it all the same:
    // the layout is what tells an installed copy).
    ASSERT_EQ(std::system(("chmod -R a-w '" + prefix().string() + "'").c_str()), 0);
    const std::set<std::string> installed = files_below(prefix());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       QString::fromStdString(config_home.string()));
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       QString::fromStdString((home.path() / "data").string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString bin = QString::fromStdString((prefix() / "bin").string());

    QByteArray report;
    ASSERT_EQ(run(bin + QStringLiteral("/velmora"), {QStringLiteral("--startup-report")},
                  environment, &report),
              0);
    EXPECT_TRUE(report.contains("filled_at_ns")) << report.toStdString();
    // The settings written at the close, and the version service asked.
    EXPECT_TRUE(fs::exists(config_home / "Velmora" / "newqz.ini"));
    EXPECT_FALSE(service.requests().empty());

    QByteArray rows;
    EXPECT_EQ(run(bin + QStringLiteral("/velmora-cli"),
                  {QStringLiteral("fetch"), QStringLiteral("weibo")}, environment, &rows),
              0);
    EXPECT_GE(rows.count('\n'), 10) << rows.toStdString();

    EXPECT_EQ(files_below(prefix()), installed);
}

}  // namespace
}  // namespace velmora
