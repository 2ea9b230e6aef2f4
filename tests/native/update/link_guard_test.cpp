#include "update/link_guard.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fixture.hpp"

using namespace mizzlet;

namespace {

const std::string kSlug43 = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";

}  // namespace

TEST(LinkGuard, AllowList) {
    const update::LinkAddresses a = update::default_link_addresses();
    const std::string site = "https://mizzlet.app";
    const std::string workshop = "https://osmir.github.io/mizzlet/workshop.html";
    ASSERT_EQ(a.workshop_page(), workshop);
    ASSERT_EQ(kSlug43.size(), 43u);
    struct Case {
        std::string url;
        bool allowed;
    };
    const std::vector<Case> cases = {
        // The repository and project pages, exactly.
        {"https://github.com/osmir/tovrin", true},
        {"https://github.com/osmir/mizzlet", true},
        {"https://github.com/osmir/mizzlet/releases", true},
        {"https://osmir.github.io/mizzlet", true},
        {"https://osmir.github.io/mizzlet/", true},
        {workshop, true},
        {"https://github.com/osmir/mizzlet/", false},
        {"https://github.com/osmir/mizzlet/issues", false},
        {"https://GitHub.com/osmir/mizzlet", false},
        {"https://github.com/osmir/mizzletx", false},
        {"http://github.com/osmir/mizzlet", false},
        // Workshop share links: judged by the slug alone.
        {workshop + "#pet=mz1." + kSlug43, true},
        {workshop + "?pet=mz1." + kSlug43, true},
        {workshop + "#pet=mz1.", false},
        {workshop + "#pet=mz1.abc%20def", false},
        {workshop + "#pet=mz1.abc def", false},
        {workshop + "#pet=mz1.abc+/=", false},
        {workshop + "#pet=mz2.abc", false},
        {workshop + "#kelo=abc", false},
        // The product's site.
        {site, true},
        {site + "/", true},
        {site + "/workshop", true},
        {site + "/index.html", true},
        {site + "/workshop.html", true},
        {site + "/workshop#pet=mz1." + kSlug43, true},
        {site + "/workshop?pet=mz1." + kSlug43, true},
        {site + "/#kelo=" + kSlug43, true},
        {site + "#kelo=abc", true},
        {site + "/workshop#pet=mz1." + std::string(8192, 'a'), true},
        {site + "/workshop#pet=mz1." + std::string(8193, 'a'), false},
        {site + "/workshop#pet=mz1.", false},
        {site + "/workshop#pet=mz1.abc=", false},
        {site + "/workshop#pet=mz1.ab+c", false},
        {site + "/workshop#pet=mz1.ab.c", false},
        {site + "/#kelo=", false},
        {site + "/#kelo", false},
        {site + "/workshop?x=1", false},
        {site + "/workshop?pet=mz1.abc&x=1", false},
        {site + "/workshop/", false},
        {site + "/admin", false},
        {site + "/workshop.html/../admin", false},
        {site + "/Workshop", false},
        {site + "?", false},
        {site + "#", false},
        // Look-alike hosts, ports, user names, schemes.
        {"https://mizzlet.app.evil.example/", false},
        {"https://mizzlet.appx/", false},
        {"https://evil-mizzlet.app/", false},
        {"https://mizzlet.app:443/", false},
        {"https://mizzlet.app:8080/", false},
        {"https://mizzlet.app@evil.example/", false},
        {"https://user@mizzlet.app/", false},
        {"https://user:pw@mizzlet.app/", false},
        {"https://evil.example/?u=https://mizzlet.app/", false},
        {"https://evil.example/#https://mizzlet.app", false},
        {"http://mizzlet.app/", false},
        {"HTTPS://mizzlet.app/", false},
        {"javascript:alert(1)//https://mizzlet.app", false},
        {"file:///etc/passwd", false},
        {"//mizzlet.app/", false},
        {"https://mizzlet.app\\@evil.example/", false},
        {"https://mizzlet.app/\n", false},
        {"https://mizzlet.app/\x7f", false},
        {" https://mizzlet.app/", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(update::is_allowed_link(a, c.url), c.allowed) << c.url;
}

TEST(LinkGuard, OpensOnlyAllowedLinksAsOneArgument) {
    std::vector<std::string> opened;
    bool fail = false;
    update::LinkGuard guard;
    guard.opener = [&](const std::string& url) -> common::Result<void> {
        opened.push_back(url);
        if (fail) return std::unexpected(std::string("no browser"));
        return {};
    };
    const std::string share = "https://mizzlet.app/workshop#pet=mz1." + kSlug43;
    EXPECT_TRUE(update::open_allowed_url(guard, share));
    EXPECT_EQ(update::open_allowed_url(guard, "https://evil.example/"),
              common::Result<void>(std::unexpected(std::string("不允许打开该链接"))));
    fail = true;
    EXPECT_EQ(update::open_allowed_url(guard, "https://github.com/osmir/mizzlet"),
              common::Result<void>(std::unexpected(std::string("无法打开系统浏览器"))));
    EXPECT_EQ(opened, (std::vector<std::string>{share, "https://github.com/osmir/mizzlet"}));
}

// The desktop's default browser, as the desktop files of a temporary home name it: a script
// that writes down its arguments.
TEST(LinkGuard, TheDesktopsBrowserGetsTheUrlAsOneArgument) {
    test_support::TempHome home;
    test_support::ScopedEnv data("XDG_DATA_HOME", (home / "data").c_str());
    test_support::ScopedEnv config("XDG_CONFIG_HOME", (home / "config").c_str());
    test_support::ScopedEnv dirs("XDG_DATA_DIRS", (home / "none").c_str());
    test_support::ScopedEnv desktop("XDG_CURRENT_DESKTOP", nullptr);
    std::filesystem::create_directories(home / "data" / "applications");
    std::filesystem::create_directories(home / "config");
    const auto out = home / "arguments";
    const auto script = home / "browser.sh";
    update_test::write_text(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + out.string() +
                                        ".tmp\nmv " + out.string() + ".tmp " + out.string() + "\n");
    std::filesystem::permissions(script, std::filesystem::perms(0755));
    update_test::write_text(home / "data" / "applications" / "test-browser.desktop",
                            "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + script.string() +
                                " %u\nMimeType=x-scheme-handler/https;\n");
    update_test::write_text(home / "config" / "mimeapps.list",
                            "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n");

    const std::string url = "https://mizzlet.app/workshop?pet=mz1." + kSlug43;
    update::LinkGuard guard;  // the real opener
    auto opened = update::open_allowed_url(guard, url);
    ASSERT_TRUE(opened) << opened.error();
    // The browser runs on its own; wait a bounded time for its note.
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(update_test::read_text(out), url + "\n");
}
