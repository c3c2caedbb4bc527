#include "platform/locale_settings.h"

#include "platform/posix/environment_locale.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace terv::platform {

using posix::environmentLocaleName;
using posix::isPlainCLocale;

namespace {

// A locale object built from the environment, without touching the process's own locale:
// the rest of the program (number parsing in the SQL layer above all) relies on "C".
class EnvironmentLocale {
public:
    EnvironmentLocale() {
        loc_ = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
        if (loc_ != static_cast<locale_t>(0)) {
            hasTime_ = hasNumeric_ = true;
            return;
        }
        // One category names a locale that is not installed: take what can be had.
        loc_ = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        for (int mask : {LC_CTYPE_MASK, LC_TIME_MASK, LC_NUMERIC_MASK}) {
            if (loc_ == static_cast<locale_t>(0)) return;
            locale_t widened = newlocale(mask, "", loc_);
            if (widened == static_cast<locale_t>(0)) continue;  // loc_ is left as it was
            loc_ = widened;                                      // loc_ was reused by newlocale
            if (mask == LC_TIME_MASK) hasTime_ = true;
            if (mask == LC_NUMERIC_MASK) hasNumeric_ = true;
        }
    }
    ~EnvironmentLocale() {
        if (loc_ != static_cast<locale_t>(0)) freelocale(loc_);
    }
    EnvironmentLocale(const EnvironmentLocale&) = delete;
    EnvironmentLocale& operator=(const EnvironmentLocale&) = delete;

    bool valid() const { return loc_ != static_cast<locale_t>(0); }
    // Whether the environment's choice for the category could be loaded.
    bool hasTime() const { return hasTime_; }
    bool hasNumeric() const { return hasNumeric_; }

    // The item converted from the locale's character set to UTF-8.
    std::string item(nl_item what) const {
        const std::string raw = nl_langinfo_l(what, loc_);
        const std::string codeset = nl_langinfo_l(CODESET, loc_);
        return toUtf8(raw, codeset);
    }

private:
    static std::string toUtf8(const std::string& text, const std::string& codeset) {
        bool ascii = true;
        for (unsigned char c : text) ascii = ascii && c < 0x80;
        if (ascii || codeset.empty() || codeset == "UTF-8") return text;
        iconv_t cd = iconv_open("UTF-8", codeset.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) return {};
        std::string out(text.size() * 4 + 16, '\0');
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char* outPtr = out.data();
        std::size_t outLeft = out.size();
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        iconv_close(cd);
        if (rc == static_cast<std::size_t>(-1)) return {};
        out.resize(out.size() - outLeft);
        return out;
    }

    locale_t loc_ = static_cast<locale_t>(0);
    bool hasTime_ = false;
    bool hasNumeric_ = false;
};

// strftime conversions expanded to the basic ones the translation understands.
std::string expandComposite(std::string_view format, std::string_view twelveHourFormat) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        const char c = format[++i];
        switch (c) {
            case 'D': out += "%m/%d/%y"; break;
            case 'F': out += "%Y-%m-%d"; break;
            case 'T': out += "%H:%M:%S"; break;
            case 'R': out += "%H:%M"; break;
            case 'r': out += twelveHourFormat.empty() ? std::string("%I:%M:%S %p") : std::string(twelveHourFormat); break;
            default:
                out += '%';
                out += c;
        }
    }
    return out;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "%d.%m.%Y" → "dd.MM.yyyy". Literal letters are quoted so they cannot be read as fields.
// Returns the empty text when the format names no day, month or year we can print.
std::string toWindowsDatePattern(std::string_view format, std::string& separator) {
    std::string pattern;
    std::string literal;
    bool sawField = false;
    bool separatorFound = false;
    auto flushLiteral = [&] {
        if (literal.empty()) return;
        if (sawField && !separatorFound) {
            separator = literal;
            separatorFound = true;
        }
        bool quoting = false;
        for (char c : literal) {
            // '/' prints the date separator: literal only where the separator is another one
            const bool needsQuote = isAsciiLetter(c) || c == '\'' || (c == '/' && separator != "/");
            if (needsQuote && !quoting) {
                pattern += '\'';
                quoting = true;
            } else if (!needsQuote && quoting) {
                pattern += '\'';
                quoting = false;
            }
            if (c == '\'') pattern += "''";
            else pattern += c;
        }
        if (quoting) pattern += '\'';
        literal.clear();
    };
    auto field = [&](const char* text) {
        flushLiteral();
        pattern += text;
        sawField = true;
    };

    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            literal += format[i];
            continue;
        }
        char c = format[++i];
        bool noPadding = false;
        // glibc flags and the E/O modifiers
        while ((c == '-' || c == '_' || c == '0' || c == '^' || c == '#' || c == 'E' || c == 'O') &&
               i + 1 < format.size()) {
            if (c == '-') noPadding = true;
            c = format[++i];
        }
        switch (c) {
            case 'd': field(noPadding ? "d" : "dd"); break;
            case 'e': field("d"); break;
            case 'm': field(noPadding ? "M" : "MM"); break;
            case 'b': case 'B': case 'h': field("MM"); break;
            case 'y': field("yy"); break;
            case 'Y': case 'G': field("yyyy"); break;
            case '%': literal += '%'; break;
            case 'n': literal += ' '; break;
            case 't': literal += ' '; break;
            default:
                // weekday names, era names and the like: nothing printable in the pattern
                literal.clear();
                break;
        }
    }
    if (!sawField) return {};
    // A trailing literal ("%Y年%m月%d日") is part of the pattern, not a separator.
    flushLiteral();
    return pattern;
}

struct TimeTraits {
    bool found = false;
    bool leadingZero = true;
    bool twelveHour = false;
    bool markerBefore = false;
    bool sawMarker = false;
    std::string separator;
};

TimeTraits readTimeFormat(std::string_view format) {
    TimeTraits traits;
    bool sawHour = false;
    bool hourEnded = false;
    std::string between;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            if (hourEnded && traits.separator.empty()) between += format[i];
            continue;
        }
        char c = format[++i];
        bool noPadding = false;
        while ((c == '-' || c == '_' || c == '0' || c == '^' || c == '#' || c == 'E' || c == 'O') &&
               i + 1 < format.size()) {
            if (c == '-' || c == '_') noPadding = true;
            c = format[++i];
        }
        switch (c) {
            case 'H': case 'I': case 'k': case 'l':
                if (sawHour) break;
                sawHour = true;
                hourEnded = true;
                traits.found = true;
                traits.twelveHour = traits.twelveHour || c == 'I' || c == 'l';
                traits.leadingZero = !noPadding && (c == 'H' || c == 'I');
                break;
            case 'M':
                if (hourEnded && traits.separator.empty()) traits.separator = between;
                hourEnded = false;
                break;
            case 'p': case 'P':
                traits.twelveHour = true;
                traits.sawMarker = true;
                traits.markerBefore = !sawHour;
                break;
            default:
                break;
        }
    }
    return traits;
}

// The C/POSIX locale says nothing a user chose; there the settings keep their defaults.
LocaleSettings readEnvironmentSettings() {
    LocaleSettings settings;
    EnvironmentLocale loc;
    if (!loc.valid()) return settings;

    if (loc.hasTime() && !isPlainCLocale(environmentLocaleName("LC_TIME"))) {
        const std::string twelveHourFormat = loc.item(T_FMT_AMPM);
        std::string separator = settings.dateSeparator;
        const std::string pattern = toWindowsDatePattern(expandComposite(loc.item(D_FMT), twelveHourFormat), separator);
        if (!pattern.empty()) {
            settings.shortDatePattern = pattern;
            settings.dateSeparator = separator;
        }

        const TimeTraits time = readTimeFormat(expandComposite(loc.item(T_FMT), twelveHourFormat));
        if (time.found) {
            settings.hourLeadingZero = time.leadingZero;
            settings.twelveHourClock = time.twelveHour;
            if (!time.separator.empty()) settings.timeSeparator = time.separator;
            if (time.twelveHour && !time.sawMarker) {
                // "%I:%M:%S" without a marker: place it the way the locale's 12-hour format does.
                const TimeTraits ampm = readTimeFormat(twelveHourFormat);
                settings.markerBeforeTime = ampm.sawMarker && ampm.markerBefore;
            } else {
                settings.markerBeforeTime = time.markerBefore;
            }
        }
        const std::string am = loc.item(AM_STR);
        const std::string pm = loc.item(PM_STR);
        if (!am.empty()) settings.amText = am;
        if (!pm.empty()) settings.pmText = pm;
    }

    if (loc.hasNumeric() && !isPlainCLocale(environmentLocaleName("LC_NUMERIC"))) {
        const std::string radix = loc.item(RADIXCHAR);
        if (!radix.empty()) settings.decimalSeparator = radix;
    }
    return settings;
}

}  // namespace

// The environment's choice is read anew at every call: a POSIX desktop announces no change of
// the regional format to a running program, so each report section asks again. What the chosen
// names stand for is loaded once per choice: loading maps the locale's files from disk, which
// costs more than reading a typical form.
LocaleSettings currentLocaleSettings() {
    const std::string choice = environmentLocaleName("LC_CTYPE") + '\n' + environmentLocaleName("LC_TIME") + '\n' +
                               environmentLocaleName("LC_NUMERIC");
    static std::mutex mutex;
    static std::optional<std::pair<std::string, LocaleSettings>> loaded;
    const std::lock_guard lock(mutex);
    if (!loaded || loaded->first != choice) loaded.emplace(choice, readEnvironmentSettings());
    return loaded->second;
}

}  // namespace terv::platform
