// libFuzzer target over the conversion of a settings file's text.
#include "settings/settings.h"

#include <stdlib.h>
#include <string.h>

// strtoll reads the same syntax in the C locale, and its 64-bit result,
// itself pinned on overflow, pins to the same 32-bit bound.
static int32_t Reference(const char *text)
{
    long long wide = strtoll(text, nullptr, 10);
    if (wide > INT32_MAX)
        return INT32_MAX;
    if (wide < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(wide);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy, so that a read past the NUL is caught.
    char *text = static_cast<char *>(malloc(size + 1));
    memcpy(text, data, size);
    text[size] = '\0';

    int32_t number = DecimalToInt32(text);
    if (number != Reference(text))
        abort();
    const uint32_t max_values[3] = {23, 59, 2};
    for (uint32_t max_value : max_values) {
        int8_t old_value = static_cast<int8_t>(size % (max_value + 1));
        int8_t value = SettingFromText(text, old_value, max_value);
        if (value < 0 || static_cast<uint32_t>(value) > max_value)
            abort();
        int32_t expected = static_cast<uint32_t>(number) <= max_value ? number : old_value;
        if (value != expected)
            abort();
    }
    free(text);
    return 0;
}
