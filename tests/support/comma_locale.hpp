// A process locale whose decimal separator is a comma, for tests of text
// that must not depend on the locale.  An installed German or French locale
// is used when there is one; otherwise one is compiled with localedef into a
// temporary folder (once per process) and loaded from there through
// LOCPATH.  Only when neither works is the locale unavailable, and a test
// should then skip rather than pass without having tested anything.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace zel_test {

namespace comma_locale_detail {

inline bool has_comma() {
    const std::lconv *conv = std::localeconv();
    return conv && std::strcmp(conv->decimal_point, ",") == 0;
}

// The folder of a locale compiled for this process, removed at exit.
class Compiled {
  public:
    Compiled() {
        std::string pattern = testing::TempDir() + "zel_locale_XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        folder_ = pattern;
        const std::string command =
            "localedef -c -i de_DE -f UTF-8 '" + folder_ + "/" + kName + "' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        // localedef -c exits with 1 for warnings, and still writes the locale.
        built_ = status != -1 && std::filesystem::exists(folder_ + "/" + kName + "/LC_NUMERIC");
    }
    ~Compiled() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    Compiled(const Compiled &) = delete;
    Compiled &operator=(const Compiled &) = delete;

    // Loads the compiled locale into LC_NUMERIC; LOCPATH is as it was after.
    bool select() const {
        if (!built_) return false;
        const char *previous = std::getenv("LOCPATH");
        const std::string saved = previous ? previous : "";
        setenv("LOCPATH", folder_.c_str(), 1);
        const bool selected = std::setlocale(LC_NUMERIC, kName) != nullptr;
        if (previous) {
            setenv("LOCPATH", saved.c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
        return selected;
    }

    static constexpr const char *kName = "zel_comma.UTF-8";

  private:
    std::string folder_;
    bool built_ = false;
};

}  // namespace comma_locale_detail

// For one scope: LC_NUMERIC has a decimal comma (when active()), and the
// previous LC_NUMERIC is restored at the end.
class CommaLocale {
  public:
    CommaLocale() {
        const char *previous = std::setlocale(LC_NUMERIC, nullptr);
        saved_ = previous ? previous : "C";
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_NUMERIC, name) && comma_locale_detail::has_comma()) {
                active_ = true;
                return;
            }
        }
        static const comma_locale_detail::Compiled compiled;
        active_ = compiled.select() && comma_locale_detail::has_comma();
        if (!active_) std::setlocale(LC_NUMERIC, saved_.c_str());
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
    CommaLocale(const CommaLocale &) = delete;
    CommaLocale &operator=(const CommaLocale &) = delete;

    bool active() const { return active_; }

  private:
    std::string saved_;
    bool active_ = false;
};

}  // namespace zel_test
