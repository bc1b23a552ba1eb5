/*
 * Runs the pull-down menus and turns a chosen item into a command line or a direct action.
 * run_menu opens the list for one menu and passes the result to that menu's action function, which
 * either fills core::command_line and returns 0 or more, or does the work itself and returns -255.
 * For the File and Telephone menus run_menu then runs the line, so menu choices and typed commands
 * share the same handlers. Key codes below zero pass through untouched to menu_loop. Selections
 * and windows live in app_state(), so a menu reopens on the item last used.
 */
#include "app/menus.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "app/app_state.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "app/status_line.h"
#include "commands/dispatcher.h"
#include "commands/help_viewer.h"
#include "commands/settings_menu.h"
#include "commands/show_message.h"
#include "commands/system_command.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "directory/directory_screen.h"
#include "platform/command_runner.h"
#include "screen/box_style.h"
#include "screen/dialogs.h"
#include "screen/keys.h"
#include "screen/line_editor.h"
#include "screen/pick_list.h"
#include "screen/window.h"
#include "serial/modem.h"
#include "terminal/alt_keys_editor.h"
#include "terminal/capture.h"
#include "terminal/filter_editor.h"
#include "terminal/terminal_loop.h"

namespace quorin::app {

namespace {

using screen::Window;

constexpr int kBack = screen::kKeyScrollLock;  // -255: back to the terminal

// The position in the list is the item number, counted from 1, that file_action switches on;
// moving a row means moving its case too.
constexpr const char* kFileItems[] = {"  LIST FILES\n", "  SHOW FILE\n", "  TRANSMIT\n",   "  RECEIVE\n",
                                      "  EXIT\n",       "  OPEN SAVE\n", "  CLOSE SAVE\n", "  EXECUTE\n",
                                      "  SYSTEM\n", nullptr};
constexpr const char* kTelephoneItems[] = {"  CALL\n", "  DIAL NUMBER\n", "  HANGUP TELEPHONE\n", "  REMOTE ACCESS\n",
                                           "  SET  DIRECTORY\n", nullptr};
constexpr const char* kUtilityItems[] = {"  UPDATE DIRECTORY\n", "  DEFINE PROMPT\n",     "  DEFINE FILTER\n",
                                         "  DEFINE ALT KEYS\n",  "  MODEM  SETUP STR\n", "  SETUP  SECURITY\n",
                                         "  SET    COLORS\n",    "  SET RECEIVE PATH\n", nullptr};
// Item lists end with a null, as the window layer lists them.
template <size_t N>
constexpr int items_in(const char* const (&)[N]) {
  // Leaves out the closing null, so nine items in an array of ten give 9.
  return static_cast<int>(N - 1);
}
// Ties each list to its shared count, so a row added on one side only stops the build.
static_assert(items_in(kFileItems) == kFileItemCount);
static_assert(items_in(kTelephoneItems) == kTelephoneItemCount);
static_assert(items_in(kUtilityItems) == kUtilityItemCount);
// Three groups whose order the code relies on: 1 to 3 take a command from kTransferCommands, 4 to
// 6 do the same but add a pacing letter, and 7 to 9 use kStreamingSends.
constexpr const char* kSendMethods[] = {"  TELINK\n",   "  MODEM7\n",       "  XMODEM\n", "  XON/XOFF\n",
                                        "  User Defined\n", "  NONE\n",       "  ZMODEM\n", "  YMODEM\n",
                                        "  XMODEM-1K\n", nullptr};
// Items 1 to 7 match the first seven entries of kTransferCommands in order; 8 to 10 match
// kStreamingReceives.
constexpr const char* kReceiveMethods[] = {"  TELINK/CRC\n", "  TELINK\n", "  MODEM7/CRC\n", "  MODEM7\n",
                                           "  XMODEM/CRC\n", "  XMODEM\n", "  ASCII\n",  "  ZMODEM\n",
                                           "  YMODEM\n",     "  XMODEM-1K\n", nullptr};
// The methods after the first ones: their commands, and whether they ask for a file name.
constexpr int kFirstStreamingSend = 7;
constexpr const char* kStreamingSends[] = {"SZ ", "SY ", "SK "};
constexpr int kFirstStreamingReceive = 8;
// Only "RK " ends in a space, because a file name is put after it; the other two are run as they
// stand.
constexpr const char* kStreamingReceives[] = {"RZ", "RY", "RK "};
constexpr int kNamedStreamingReceive = 10;
// Entries 0 to 6 receive and 7 to 12 send. The last three are the same command, since the paced
// sends differ only in the letter added after the file name.
constexpr const char* kTransferCommands[] = {"RTC ", "RT  ", "RMC ", "RM  ", "RXC ", "RX  ", "RA  ",
                                             "ST  ", "SM  ", "SX  ", "SA  ", "SA  ", "SA  "};
constexpr const char* kPacingLetters[] = {" X", " U", " N"};  // XON/XOFF, user-defined prompt, none

constexpr const char* kHelpPage1[] = {
    "  BYE    - Used in Remote Access to Hangup\n",    "  CALL   - Call using the phone directory\n",
    "  CHAT   - Talk with the REMOTE Caller\n",        "  CLOSE  - Close the Terminal Save File\n",
    "  CLS    - Clear the Terminal Screen\n",          "  DIAL   - Dial a telephone number\n",
    "  EXEC   - Run a QUORIN command file\n",          "  EXIT   - Exit QUORIN\n",
    "  FILES  - List files on disk\n",                 "  HANGUP - Disconnect modem from phone line\n",
    "  HELP   - Help information about QUORIN\n",      "  LOCAL  - Exits Remote Access remotely\n",
    "  OPEN   - Open the Terminal Save File\n",        "  REMOTE - Remote access (Automatic answer)\n",
    "  RP     - Set the receive path\n",               "  SETD   - Select the telephone directory\n",
    "  SHOW   - Display an ASCII file\n",              "  SYS    - System call (do any DOS command)\n", nullptr};
constexpr const char* kHelpPage2[] = {
    "  RA     - Receive file:   ASCII\n",           "  RM     - Receive file/s: MODEM7\n",
    "  RMC    - Receive file/s: MODEM7 using CRC\n", "  RT     - Receive file/s: TELINK\n",
    "  RTC    - Receive file/s: TELINK using CRC\n", "  RX     - Receive file:   XMODEM\n",
    "  RXC    - Receive file:   XMODEM using CRC\n", "  RK     - Receive file:   XMODEM-1K\n",
    "  RY     - Receive files:  YMODEM batch\n",    "  RZ     - Receive files:  ZMODEM\n",
    "  SA     - Send file:   ASCII\n",
    "  SM     - Send file/s: MODEM7\n",             "  ST     - Send file/s: TELINK\n",
    "  SX     - Send file:   XMODEM\n",             "  SK     - Send file:   XMODEM-1K\n",
    "  SY     - Send file/s: YMODEM batch\n",       "  SZ     - Send file/s: ZMODEM\n", nullptr};
constexpr const char* kHelpPage3[] = {
    "  AW     - Auto Wrap ON or OFF\n",                "  BE     - Console Bell ON or OFF\n",
    "  BELL   - Used to ring the Console Bell\n",      "  BPS    - Set the transmission data rate\n",
    "  CF     - In Filter ON or OFF\n",                "  CR     - Received CR = CR or CR with LF\n",
    "  EH     - Turn Local Echo ON or OFF\n",          "  EN     - Transmitted CR = CR or CR with LF\n",
    "  PA     - Set Parity Type\n",                    "  PO     - Set the Communications Port\n",
    "  PRINT  - Send a string to the remote system\n", "  PS     - Printer Save ON or OFF\n",
    "  SB     - Set the number of Stop Bits\n",        "  TE     - Set the Terminal Emulation type\n",
    "  TI     - TIME Delay Command\n",                 "  WAIT   - Wait for string from remote system\n",
    "  WL     - Set the character length\n", nullptr};

// A page carries its own count because the pages differ in length: 18, 17 and 17 lines.
struct HelpPage {
  const char* const* lines;
  int count;
};
constexpr HelpPage kHelpPages[] = {{kHelpPage1, items_in(kHelpPage1)},
                                   {kHelpPage2, items_in(kHelpPage2)},
                                   {kHelpPage3, items_in(kHelpPage3)}};

constexpr int kHelpPageCount = static_cast<int>(std::size(kHelpPages));

constexpr const char* kSendNotice = "Select SEND file transfer method.";
constexpr const char* kReceiveNotice = "Select %s file transfer method.";
constexpr const char* kSystemPrompt = "Enter System Command:\n";
constexpr const char* kRemoteStart = "Remote Start Command\n(Enter Double Quotes)\n";
constexpr const char* kNumberPrompt = "Enter telephone number\n\n?";
constexpr const char* kPromptPrompt = "Enter prompt string:\n";
constexpr const char* kModemPrompt = "Enter MODEM init string:\n";
constexpr const char* kPathPrompt = "Enter path to receive directory:\n";
constexpr const char* kNotInMono = "Not Available in MONO!";
constexpr const char* kHelpPagesTitle = "     PgDn/PgUp to flip Ahead/Back pages";
constexpr const char* kColourProgram = "HUEPAINT";
constexpr const char* kSecurityEditor = "GATEKEEP";
constexpr const char* kNotInstalled = "\r\nERROR: %s cannot be started:\r\nit is not installed beside QUORIN.\r\n";

constexpr int kTransmitItem = 3;
constexpr int kReceiveItem = 4;
constexpr int kSendBase = 6;        // TRANSMIT item k uses transfer command k + 6
constexpr int kFirstPacedSend = 4;  // XON/XOFF, User Defined and NONE send ASCII
// From this item on a receive asks for a file name; items 1 to 4 are run without one.
constexpr int kFirstSingleFileReceive = 5;
constexpr int kAsciiReceive = 7;
constexpr int kSystemCommandMax = 70;
constexpr int kRemoteStartMax = 45;
constexpr int kNumberMax = 36;
constexpr int kPromptMax = 20;
constexpr int kModemInitMax = 40;
constexpr int kReceivePathMax = 39;


// "?" on a pick list: the help topic of menu `menu`'s item.
screen::ItemHelp help_for_menu(int menu) {
  return [menu](int item) { commands::context_help(menu, item); };
}

// Puts the arguments in pick_list's order and leaves page keys off unless asked for. The selection
// is a reference into app_state(), which is how the list remembers its place between openings.
int pick(Window& w, const char* const* items, int count, int top, int left, int bar_width, int& selection,
         const screen::ItemHelp& help, bool page_keys = false) {
  return screen::pick_list(w, items, top, left, bar_width, count, selection, help, page_keys);
}

// "?" on a transfer-method list: the topic of the File menu item that opened it.
screen::ItemHelp help_for_item(int menu, int item) {
  return [menu, item](int) { commands::context_help(menu, item); };
}

int transmit() {
  screen::show_notice(kSendNotice);
  int& selection = app_state().method_selection[1];
  const int k = pick(app_state().menus.file, kSendMethods, items_in(kSendMethods), 1, 16, 15, selection,
                     help_for_item(kMenuFile, kTransmitItem));
  screen::close_notice();
  // Leaving the list gives a key code of 0 or less, which goes back unchanged; the upper bound
  // also protects the array lookups below.
  if (k <= 0 || k > items_in(kSendMethods)) return k;
  if (k >= kFirstStreamingSend) {
    // Item 8 gives index 8 - 7 = 1, "SY ". The command goes in first and the file name is then
    // entered after it.
    core::set_command(kStreamingSends[k - kFirstStreamingSend]);
    return screen::enter_filename();
  }
  set_transfer_command(k + kSendBase);
  const int r = screen::enter_filename();
  // The letter has to follow the file name, so it is added after the entry. Item 5 uses command 5
  // + 6 = 11, "SA  ", then the name, then letter 5 - 4 = 1, " U". It is added even if the entry
  // was escaped, which does no harm since run_menu does not run the line on a negative result.
  if (k >= kFirstPacedSend) core::append_command(kPacingLetters[k - kFirstPacedSend]);
  return r;
}

int receive() {
  char notice[48];
  std::snprintf(notice, sizeof notice, kReceiveNotice, "RECEIVE");
  screen::show_notice(notice);
  int& selection = app_state().method_selection[0];
  const int k = pick(app_state().menus.file, kReceiveMethods, items_in(kReceiveMethods), 1, 16, 13, selection,
                     help_for_item(kMenuFile, kReceiveItem));
  screen::close_notice();
  if (k < 1 || k > items_in(kReceiveMethods)) return k;
  if (k >= kFirstStreamingReceive) {
    core::set_command(kStreamingReceives[k - kFirstStreamingReceive]);
    // Returning k, which is above zero, makes run_menu run "RZ" or "RY" at once with no file name
    // asked for.
    return k == kNamedStreamingReceive ? screen::enter_filename() : k;
  }
  // The list counts from 1 and the commands from 0: item 1 gives entry 0, "RTC ".
  set_transfer_command(k - 1);
  int r = k;
  if (k >= kFirstSingleFileReceive) r = screen::enter_filename();
  // The start command is asked for only after a name was accepted, so an ESC at the first box does
  // not bring up a second. The space keeps the two words apart.
  if (k == kAsciiReceive && r > 0) {
    core::append_command(" ");
    r = screen::edit_appended(kRemoteStart, core::command_line, kRemoteStartMax, screen::dialog_state().entry_box);
  }
  return r;
}

int system_item() {
  core::set_command("SYS ");
  Window& box = app_state().menus.system_box;
  screen::window_define(box, 21, 24, 0, 79, &screen::box_double);
  // Editing starts at offset 4, just past "SYS ", so the user can neither see nor delete the
  // command word in the box.
  return screen::edit_with_prompt(kSystemPrompt, core::command_line + 4, kSystemCommandMax, box);
}

void save_unless_escaped(int16_t result) {
  // ESC in a prompt gives kBack; any other result goes on to the question of saving the settings.
  if (result != kBack) core::save_config_query();
}

// The package's own programs run from beside quorin; without them there is nothing to start.
bool installed(const char* program) {
  if (platform::own_program_installed(program)) return true;
  char text[120];
  std::snprintf(text, sizeof text, kNotInstalled, program);
  commands::show_message(text);
  return false;
}

void start_security_editor() {
  if (installed(kSecurityEditor)) commands::run_in_home_directory(kSecurityEditor);
}

void set_colours() {
  // Checked before the program is looked for, so a monochrome screen gets its own message and
  // never the one about installing.
  if (screen::monochrome_display()) {
    screen::ask(kNotInMono);
    return;
  }
  if (!installed(kColourProgram)) {
    draw_menu_bar();
    return;
  }
  char command[160];
  // The program is told which settings file to work on by its full path. The temporary string from
  // home_path lives until snprintf has copied it, and a line too long for the buffer is cut.
  std::snprintf(command, sizeof command, "%s %s", kColourProgram, core::home_path(core::kConfigFileName).c_str());
  if (commands::run_in_home_directory(command)) {
    // The record in memory dates from before the run, so the file is read again before the screen
    // mode is checked and the terminal cleared with it. If the program did not run, only the menu
    // bar is drawn again.
    core::read_config();
    check_screen_mode();
    terminal::clear_terminal();
  }
  draw_menu_bar();
}

}  // namespace

void set_transfer_command(int index) {
  // An index outside the table leaves the command line as it was.
  if (index < 0 || index >= static_cast<int>(std::size(kTransferCommands))) return;
  core::set_command(kTransferCommands[index]);
}

int file_action(int selection) {
  // A key code means that nothing was chosen: it is handed on with the key help still open and the
  // command line untouched.
  if (selection <= 0) return selection;
  screen::close_key_help();
  switch (selection) {
    case 1:
      core::set_command("FILES");
      return selection;
    case 2:
      core::set_command("SHOW ");
      return screen::enter_filename();
    case 3:
      return transmit();
    case 4:
      return receive();
    case 5:
      exit_program();
      // Reached only when exit_program came back. The returned 5 makes run_menu run the command
      // line, so it is emptied to keep an earlier command from running again.
      core::command_line[0] = '\0';
      return selection;
    case 6:
      core::set_command("OPEN ");
      // The default capture name completes the line, so this item needs no entry box.
      core::append_command(terminal::kDefaultCaptureName);
      return selection;
    case 7:
      core::set_command("CLOSE");
      return selection;
    case 8:
      core::set_command("EXEC ");
      return screen::enter_filename();
    case 9:
      // The result of the edit decides: 0 or more runs the SYS line, a negative code drops it.
      return system_item();
    default:
      return kBack;
  }
}

int telephone_action(int selection) {
  if (selection <= 0) return selection;
  screen::close_key_help();
  switch (selection) {
    case 1:
      core::set_command("CALL ");
      // The prefix is set first; run_menu runs the line only if the directory returns 0 or more.
      return directory::pick_directory_entry();
    case 2:
      core::set_command("CALL ");
      return screen::edit_appended(kNumberPrompt, core::command_line, kNumberMax, screen::dialog_state().entry_box);
    case 3:
      serial::hang_up();
      // The hang-up is already done, so kBack keeps run_menu from running whatever the command
      // line still holds.
      return kBack;
    case 4:
      core::set_command("REMOTE");
      return selection;
    case 5:
      core::set_command("SETD ");
      return screen::enter_filename();
    default:
      return kBack;
  }
}

int utility_action(int selection) {
  if (selection <= 0) return selection;
  screen::close_key_help();
  core::ConfigRecord& cfg = core::config();
  switch (selection) {
    case 1:
      directory::edit_directory();
      break;
    case 2:
      save_unless_escaped(screen::prompt_for_setting(kPromptPrompt, cfg.prompt_string, kPromptMax));
      break;
    case 3:
      terminal::edit_filter();
      break;
    case 4:
      terminal::edit_alt_keys();
      break;
    case 5:
      save_unless_escaped(screen::prompt_for_setting(kModemPrompt, cfg.modem_init, kModemInitMax));
      break;
    case 6:
      start_security_editor();
      break;
    case 7:
      set_colours();
      break;
    case 8: {
      const int16_t r = screen::prompt_for_setting(kPathPrompt, cfg.receive_path, kReceivePathMax);
      // Runs before the question about saving, so that the path in the record is already in its
      // normal form when it can be written to the file. It runs after an ESC as well, though
      // nothing is then offered for saving.
      core::normalise_receive_path();
      save_unless_escaped(r);
      break;
    }
    default:
      break;
  }
  // Items here work directly and leave no command line, so a choice ends in the terminal whatever
  // its outcome.
  return kBack;
}

// Shows a title box and, below it, a list that changes page in place. The page number and the
// selection stay in app_state(), so help reopens where it was left. It returns only Left, Right or
// kBack, so run_menu has no command to run for it.
int help_pages() {
  Window& title = app_state().menus.help_title;
  screen::window_define_size(title, 1, 20, 3, 50, &screen::box_single);
  screen::window_open_saved(title);
  screen::window_puts(kHelpPagesTitle, title);
  int result = kBack;
  for (;;) {
    const HelpPage& page = kHelpPages[app_state().menus.help_page];
    // Items count from 1 and the lines from 0, hence item - 1. The line itself goes along because
    // the same item number means a different command on each page.
    const screen::ItemHelp help = [&page](int item) { commands::context_help(kMenuHelp, item, page.lines[item - 1]); };
    const int r = pick(app_state().menus.help, page.lines, page.count, 4, 20, 47, app_state().menus.help_selection,
                       help, true);
    if (r == screen::kKeyPgDn || r == screen::kKeyPgUp) {
      // Going back is done by adding count - 1, which keeps the remainder from turning negative:
      // PgUp on page 0 gives (0 + 2) % 3 = 2, the last page.
      const int step = r == screen::kKeyPgDn ? 1 : kHelpPageCount - 1;
      app_state().menus.help_page = (app_state().menus.help_page + step) % kHelpPageCount;
      // Item 18 exists on the first page only, so an old selection could lie past the end of the
      // new page.
      app_state().menus.help_selection = 1;
      continue;
    }
    if (r == screen::kKeyLeft || r == screen::kKeyRight) {
      result = r;
    } else if (r == kBack) {
      screen::close_key_help();
    }
    break;
  }
  // The title was opened with what lay under it saved, so each way out of the loop must come
  // through here to put that back.
  screen::window_close_restored(title);
  return result;
}

int open_file_menu() {
  // Menus are numbered from 1 and the selections stored from 0, hence the - 1.
  const int r = pick(app_state().menus.file, kFileItems, items_in(kFileItems), 1, 0, 13,
                     app_state().menu_selection[kMenuFile - 1], help_for_menu(kMenuFile));
  return file_action(r);
}

int open_telephone_menu() {
  const int r = pick(app_state().menus.telephone, kTelephoneItems, items_in(kTelephoneItems), 1, 8, 19,
                     app_state().menu_selection[kMenuTelephone - 1], help_for_menu(kMenuTelephone));
  return telephone_action(r);
}

int open_utility_menu() {
  const int r = pick(app_state().menus.utility, kUtilityItems, items_in(kUtilityItems), 1, 20, 19,
                     app_state().menu_selection[kMenuUtility - 1], help_for_menu(kMenuUtility));
  return utility_action(r);
}

int open_settings_menu() {
  // The settings menu gets sync_capture as a callback, so a change made there can open the capture
  // file.
  return commands::settings_pulldown(app_state().menu_selection[kMenuSettings - 1], terminal::sync_capture);
}

// Gives menu_loop a key code or kBack. The Utility, Settings and Help cases return on their own
// because they leave no command line to run; only File and Telephone reach the common end.
int run_menu(int menu) {
  int r = kBack;
  switch (menu) {
    case kMenuFile:
      r = open_file_menu();
      break;
    case kMenuTelephone:
      r = open_telephone_menu();
      break;
    case kMenuUtility:
      r = open_utility_menu();
      draw_status_line();
      return r;
    case kMenuSettings:
      return open_settings_menu();
    case kMenuHelp:
      return help_pages();
    default:
      return kBack;
  }
  // 0 counts as a choice too; only negative codes skip the run. After a command the result becomes
  // kBack, so the user lands in the terminal and not back in the menu, while Left (-75) and Right
  // (-77) go on to the next menu.
  if (r >= 0) {
    commands::run_command_line();
    r = kBack;
  }
  draw_status_line();
  return r;
}

}  // namespace quorin::app
