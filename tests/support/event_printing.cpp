/*
 * Prints an event's code in hexadecimal and its other two numbers in decimal.
 */
#include "tests/support/event_printing.h"

void PrintTo(const EventValues& values, std::ostream* out) {
    *out << "{code 0x" << std::hex << values.code << std::dec << ", id " << values.controlId << ", notify "
         << values.notifyCode << "}";
}
