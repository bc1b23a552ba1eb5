/*
 * Lists of the texts for each communications setting, each published as a read-only span. A
 * setting is stored as a number and that number is the position in its list, so the order is part
 * of the stored format: moving a text changes what saved settings mean. The dialer looks texts up
 * this way, and bit-rate index 6 reads "2400".
 */
#include "core/settings_tables.h"

#include <iterator>

namespace quorin::core {

namespace {

constexpr const char* kBitRates[] = {"110\n",  "150\n",  "300\n",  "450\n",   "600\n",  "1200\n",
                                     "2400\n", "4800\n", "9600\n", "19.2k\n", "38.4k\n"};
constexpr const char* kParities[] = {"MARK\n", "SPACE\n", "EVEN\n", "ODD\n", "NONE\n"};
constexpr const char* kWordLengths[] = {"5 BITS\n", "6 BITS\n", "7 BITS\n", "8 BITS\n"};
constexpr const char* kStopBits[] = {"ONE\n", "TWO\n"};
// "DEFLT." stands last, so the first kChoosablePortCount texts are just the ports a user may pick.
constexpr const char* kPorts[] = {"COM1:\n", "COM2:\n", "COM3:\n", "COM4:\n", "DEFLT.\n"};
constexpr const char* kEmulations[] = {"ASCII\n", "Ctrl\n", "VT100\n", "VT52\n", "ANSI\n"};
constexpr const char* kOffOn[] = {"OFF\n", "ON \n"};
constexpr const char* kDialTypes[] = {"PULSE\n", "TONE\n", "HUNT\n"};
constexpr const char* kLineEnds[] = {"CR\n", "CR/LF\n"};
constexpr const char* kNoYes[] = {"NO \n", "YES\n"};
constexpr const char* kWaits[] = {"1  s\n", "15 s\n", "30 s\n", "45 s\n", "60 s\n", "1:15\n",
                                  "1:30\n", "1:45\n", "2:00\n", "2:15\n", "2:30\n", "2:45\n",
                                  "3:00\n", "3:15\n", "3:30\n", "3:45\n", "4:00\n"};

}  // namespace

constinit const ValueTable kBitRateTexts{kBitRates};
constinit const ValueTable kParityTexts{kParities};
constinit const ValueTable kWordLengthTexts{kWordLengths};
constinit const ValueTable kStopBitTexts{kStopBits};
constinit const ValueTable kPortTexts{kPorts};
constinit const ValueTable kEmulationTexts{kEmulations};
constinit const ValueTable kOffOnTexts{kOffOn};
constinit const ValueTable kDialTypeTexts{kDialTypes};
constinit const ValueTable kLineEndTexts{kLineEnds};
constinit const ValueTable kNoYesTexts{kNoYes};
// A wait text added or removed without changing kWaitIndexCount stops the build, so an index below
// that count has a text.
static_assert(std::size(kWaits) == kWaitIndexCount);
constinit const ValueTable kWaitTexts{kWaits};

}  // namespace quorin::core
