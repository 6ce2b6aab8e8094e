#include "statusline.h"

namespace DictationHelper {

std::string escape(std::string_view value)
{
    std::string escaped;
    escaped.reserve(value.size() + 16);
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"') {
            escaped += "\\\"";
        } else if (c == '\\') {
            escaped += "\\\\";
        } else if (byte < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(byte));
            escaped += code;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void emit(std::FILE *out, const char *status, const char *key, std::string_view value)
{
    if (key == nullptr)
        std::fprintf(out, "{\"status\":\"%s\"}\n", status);
    else
        std::fprintf(out, "{\"status\":\"%s\",\"%s\":\"%s\"}\n", status, key, escape(value).c_str());
    std::fflush(out);
}

int unavailable(std::FILE *out, const char *reason)
{
    emit(out, "unavailable", "reason", reason);
    return 0;
}

int failed(std::FILE *out, const char *reason)
{
    emit(out, "error", "reason", reason);
    return 0;
}

} // namespace DictationHelper
