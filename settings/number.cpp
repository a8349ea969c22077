#include "settings/settings.h"

static bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int32_t DecimalToInt32(const char *text)
{
    // Past 2^31 the magnitude is out of range for either sign, so it stops
    // growing there and cannot overflow however many digits follow.
    const int64_t beyond = int64_t{INT32_MAX} + 1;
    while (IsSpace(*text))
        text++;
    bool negative = *text == '-';
    if (*text == '+' || *text == '-')
        text++;
    int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > beyond)
            magnitude = beyond;
    }
    if (negative)
        return static_cast<int32_t>(-magnitude);
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

int8_t SettingFromText(const char *text, int8_t old_value, uint32_t max_value)
{
    uint32_t value = static_cast<uint32_t>(DecimalToInt32(text));
    return value <= max_value ? static_cast<int8_t>(value) : old_value;
}
