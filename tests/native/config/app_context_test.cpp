#include "config/app_context.hpp"

#include <gtest/gtest.h>

#include "platform/gpu.hpp"

#include "common/base64.hpp"
#include "mizzlet_version.hpp"

using namespace mizzlet::config;

TEST(AppContext, IdentityAndPackage) {
    AppContext ctx = build_app_context(embedded_pages());
    EXPECT_EQ(ctx.identity.product_name, "Mizzlet");
    EXPECT_EQ(ctx.identity.version, MIZZLET_VERSION);
    EXPECT_EQ(ctx.identity.identifier, "com.osmir.mizzlet");
    EXPECT_EQ(ctx.identity.authors, "Osmir");
    EXPECT_EQ(ctx.identity.description,
              "Mizzlet — Lightweight 3D Desktop Keyboard & Mouse Pet, Animated Cursor Studio & AI Coding Companion");
    EXPECT_EQ(ctx.package.name, "Mizzlet");
    EXPECT_EQ(ctx.package.short_name, "mizzlet");
    EXPECT_EQ(ctx.package.version.major, 1u);
    EXPECT_EQ(ctx.package.version.minor, 6u);
    EXPECT_EQ(ctx.package.version.patch, 12u);
    EXPECT_TRUE(ctx.package.version.pre.empty());
    EXPECT_TRUE(ctx.package.version.build.empty());
    EXPECT_EQ(ctx.pages, &embedded_pages());
    EXPECT_EQ(ctx.permissions.windows.size(), 8u);
}

TEST(AppContext, PetWindowDefinition) {
    AppContext ctx = build_app_context(embedded_pages());
    ASSERT_EQ(ctx.windows.size(), 1u);
    const WindowDefinition& w = ctx.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, mizzlet::platform::gl_renders_in_software() ? "index.html?perf=low" : "index.html");
    EXPECT_EQ(w.title, "Mizzlet");
    EXPECT_EQ(w.width, 560);
    EXPECT_EQ(w.height, 636);
    EXPECT_FALSE(w.x || w.y || w.center);
    EXPECT_TRUE(w.create && w.visible && w.focusable && w.transparent && w.always_on_top && w.skip_taskbar);
    EXPECT_FALSE(w.resizable || w.focus || w.decorations || w.shadow || w.always_on_bottom);
    EXPECT_FALSE(w.drag_drop_enabled || w.incognito || w.zoom_hotkeys_enabled || w.fullscreen || w.maximized);
}

TEST(AppContext, UpdateSettingsShape) {
    const UpdateSettings& s = build_app_context(embedded_pages()).updater;
    ASSERT_EQ(s.endpoints.size(), 4u);
    for (const auto& e : s.endpoints) {
        EXPECT_TRUE(e.starts_with("https://")) << e;
        EXPECT_TRUE(e.ends_with("/latest.json")) << e;
    }
    EXPECT_TRUE(s.endpoints[0].ends_with("/latest/latest.json"));
    EXPECT_TRUE(s.endpoints[3].ends_with("/releases/latest/download/latest.json"));
    EXPECT_EQ(s.endpoints[1].substr(s.endpoints[1].size() - s.endpoints[3].size()), s.endpoints[3]);
    EXPECT_EQ(s.endpoints[2].substr(s.endpoints[2].size() - s.endpoints[3].size()), s.endpoints[3]);
    EXPECT_EQ(s.windows_install_mode, "passive");
    ASSERT_EQ(s.pubkey.size(), 152u);
    auto file = mizzlet::common::base64_decode(s.pubkey);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->starts_with("untrusted comment: minisign public key "));
    auto key_line = file->substr(file->find('\n') + 1);
    ASSERT_TRUE(key_line.ends_with("\n"));
    auto key = mizzlet::common::base64_decode(key_line.substr(0, key_line.size() - 1));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 42u);  // "Ed" + 8-byte key id + 32-byte Ed25519 key
    EXPECT_EQ(key->substr(0, 2), "Ed");
}
