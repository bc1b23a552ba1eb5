/*
 * Acts as a dial-up modem whose telephone line is TCP: it takes AT commands from the program,
 * dials hosts, rings for incoming connections and carries the call. A poll loop drives it in
 * turns: collect names the descriptors and works out the wake times, next_wake_ns reports them,
 * and service does the work. state_ decides whether the program's bytes in tx are commands, call
 * data or a key that cancels a call attempt. Replies and received data wait in to_dte_ until
 * deliver moves them to rx, while telnet output waits in to_net_. A call starts in go_online and
 * is torn down in end_call.
 */
#include "driver/daemon/line_modem.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

namespace quorin::driver {

using modem::Protocol;
using modem::Result;

namespace {

constexpr uint64_t kNanosPerSecond = 1'000'000'000;
// A telephone rings about every 6 seconds.
constexpr uint64_t kRingIntervalNs = 6 * kNanosPerSecond;
constexpr uint8_t kIac = 255;
// Command mode stops reading the program's bytes while this much of its answer waits.
constexpr size_t kReplyLimit = 4096;
// How far received data may run ahead of the program's queue when paced.
constexpr size_t kPacedAhead = 1024;
// Reading from the network stops while this much waits to go out, since telnet answers join the
// same queue. It also caps what one step hands to the telnet encoder.
constexpr size_t kNetOutLimit = 16 * 1024;
constexpr size_t kReadChunk = 16 * 1024;
// A paced line's transmit window holds this much time's worth of characters.
constexpr uint64_t kPacedWindowNs = 100'000'000;
constexpr size_t kMinPacedWindow = 64;
// RFC 1091's longest terminal type name.
constexpr size_t kTerminalTypeMax = 40;
constexpr char kBusyText[] = "The line is busy with another call; try again later.\r\n";

// An IPv6 address has colons of its own, so brackets keep the port apart: ::1 with port 23 becomes
// [::1]:23.
std::string shown(const modem::HostPort& hp) {
  return hp.host.find(':') != std::string::npos ? "[" + hp.host + "]:" + std::to_string(hp.port)
                                                 : hp.host + ":" + std::to_string(hp.port);
}

// Asks for numeric forms, so no name server is consulted and the loop does not wait for one.
std::string peer_name(const sockaddr_storage& a) {
  char host[NI_MAXHOST] = {};
  char serv[NI_MAXSERV] = {};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  modem::HostPort hp{host, static_cast<uint16_t>(std::atoi(serv))};
  return shown(hp);
}

}  // namespace

// Every option must begin with its comma: ",raw,listen=2323" gives "raw" from positions 1 to 3,
// then goes on at the comma in position 4. Options are stored as they are met, so a false return
// can leave the earlier ones set.
bool parse_modem_options(const std::string& text, ModemLineOptions& options, std::string& error) {
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] != ',') {
      error = "expected ',' before '" + text.substr(at) + "'";
      return false;
    }
    const size_t end = std::min(text.find(',', at + 1), text.size());
    const std::string opt = text.substr(at + 1, end - at - 1);
    at = end;
    if (opt == "raw") {
      options.raw_answer = true;
    } else if (opt == "pace") {
      options.pace = true;
    } else if (opt.starts_with("phonebook=")) {
      const std::string path = opt.substr(10);
      if (path.empty()) {
        error = "phonebook= needs a FILE";
        return false;
      }
      // The daemon leaves its start folder once resident.
      std::error_code ec;
      options.phonebook = std::filesystem::absolute(path, ec).string();
      // Without an absolute form the path is kept as it was typed.
      if (ec) options.phonebook = path;
    } else if (opt.starts_with("listen=")) {
      std::string where = opt.substr(7);
      // A port alone listens on the loopback address only.
      if (!where.empty() && where.find_first_not_of("0123456789") == std::string::npos) where = "127.0.0.1:" + where;
      modem::HostPort hp;
      // By now a bare number has gained its address, so a text without a colon is a host with no
      // port, or nothing at all, and is refused.
      if (where.find(':') == std::string::npos || !modem::parse_host_port(where, hp, true)) {
        error = "listen= needs [ADDR:]PORT, e.g. listen=2323 or listen=0.0.0.0:2323 (port 0: any free one)";
        return false;
      }
      options.listen = hp;
    } else if (opt.starts_with("ttype=")) {
      const std::string name = opt.substr(6);
      // The cast matters: isalnum is undefined for the negative values a plain char can hold.
      const bool fits = std::all_of(name.begin(), name.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || std::strchr("-/._+", ch) != nullptr;
      });
      if (name.empty() || name.size() > kTerminalTypeMax || !fits) {
        error = "ttype= needs a terminal type name of up to 40 letters, digits and - / . _ +, e.g. ttype=ANSI";
        return false;
      }
      options.terminal_type = name;
    } else {
      error = "unknown modem option '" + opt +
              "' (expected listen=[ADDR:]PORT, raw, phonebook=FILE, pace or ttype=NAME)";
      return false;
    }
  }
  // Checked after the loop so that raw and listen= may come in either order.
  if (options.raw_answer && !options.listen) {
    error = "the raw option is for answering: give listen=PORT with it";
    return false;
  }
  return true;
}

std::unique_ptr<ModemLine> ModemLine::create(const ModemLineOptions& options,
                                             std::shared_ptr<modem::Resolver> resolver, std::string& error) {
  // The steps that can fail run after construction, and null is returned with error set. The phone
  // book loads before the port opens, so a bad phone book does not leave a listener behind, even
  // briefly.
  std::unique_ptr<ModemLine> line(new ModemLine(options, std::move(resolver)));
  if (!options.phonebook.empty() && !line->phonebook_.load(options.phonebook, error)) return nullptr;
  if (options.listen && !line->start_listening(error)) return nullptr;
  return line;
}

ModemLine::ModemLine(const ModemLineOptions& options, std::shared_ptr<modem::Resolver> resolver)
    : options_(options), resolver_(std::move(resolver)) {
  // Gives both pacers a rate from the default settings before the first settings arrive.
  apply(settings_);
}

// Tries the resolved addresses in turn and keeps the first that can be bound. If none can, the
// error names the last failure, or the resolver's own when it found no address.
bool ModemLine::start_listening(std::string& error) {
  const modem::HostPort& where = *options_.listen;
  const modem::Resolution found = modem::resolve_to_listen(where.host, where.port);
  std::string why = found.error;
  for (const modem::Address& a : found.addresses) {
    // Non-blocking because accept_callers accepts until the call fails; a blocking listener would
    // stop the whole loop there.
    UniqueFd fd(::socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int one = 1;
    // Lets a restarted daemon bind its port while connections from the earlier run are still in
    // TIME_WAIT.
    if (fd.valid()) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const auto* address = reinterpret_cast<const sockaddr*>(&a.addr);
    if (!fd.valid() || ::bind(fd.get(), address, a.len) != 0 || ::listen(fd.get(), 4) != 0) {
      why = errno_text(errno);
      continue;
    }
    // Asked back from the socket because port 0 makes the kernel choose one; status and identity
    // show this number, not the one in the options.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &len);
    listen_port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                     : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    listener_ = std::move(fd);
    break;
  }
  if (!listener_.valid()) {
    error = "cannot listen on " + shown(where) + ": " + why;
    return false;
  }
  return true;
}

// ---- what the line shows and offers ----

std::string ModemLine::status() const {
  std::string s = "modem";
  if (listener_.valid()) s += " listening on " + shown({options_.listen->host, listen_port_});
  switch (state_) {
    case State::Idle:
      return s + (last_.empty() ? " (on hook)" : " (on hook: " + last_ + ")");
    case State::Ringing:
      return s + " (ringing: " + peer_ + ")";
    case State::Answering:
      return s + " (answering)";
    case State::Dialing:
      return s + " (dialing " + peer_ + ")";
    case State::Online:
    case State::OnlineCommand: {
      const char* how = protocol_ == Protocol::Telnet ? "telnet" : protocol_ == Protocol::Raw ? "raw" : "tcp";
      return s + " (connected to " + peer_ + ", " + how + (state_ == State::OnlineCommand ? ", command mode)" : ")");
    }
  }
  return s;
}

std::string ModemLine::identity() const {
  std::string s = listener_.valid() ? "answering on " + shown({options_.listen->host, listen_port_})
                                    : "not answering";
  if (!phonebook_.path().empty()) s += "; phone book " + phonebook_.path() + " (" + std::to_string(phonebook_.size()) + ")";
  if (options_.pace) s += "; paced";
  return s;
}

bool ModemLine::carrier() const {
  // In this mode carrier is reported as present whether or not there is a call.
  if (modem_.active.dcd_mode == 0) return true;
  return state_ == State::Online || state_ == State::OnlineCommand;
}

unsigned ModemLine::chars_per_second() const {
  // An index past the end of the table takes the last rate.
  const unsigned rate = kBitRates[std::min<size_t>(settings_.bit_rate, std::size(kBitRates) - 1)];
  return std::max(rate / 10, 1u);  // ten bits a character: start, eight data, stop
}

// Changes the pace of both directions but leaves a call in progress alone.
void ModemLine::apply(const LineSettings& settings) {
  settings_ = settings;
  pace_in_.set_rate(chars_per_second());
  pace_out_.set_rate(chars_per_second());
}

size_t ModemLine::tx_window(const LineSettings& settings) const {
  if (!options_.pace) return kFastLineWindow;
  const unsigned rate = kBitRates[std::min<size_t>(settings.bit_rate, std::size(kBitRates) - 1)];
  // 9600 bit/s is 960 characters a second, so a tenth of a second gives 96. At 300 bit/s the sum
  // is 3, and the floor of 64 applies.
  return std::max<size_t>(kMinPacedWindow, rate / 10 * kPacedWindowNs / kNanosPerSecond);
}

bool ModemLine::dtr_allows_answer() const { return dtr_ || modem_.active.dtr_mode == 0; }

void ModemLine::set_dtr(bool raise) {
  // The mode acts on the fall of DTR; raising it, or lowering it again while it is low, just
  // stores the level.
  const bool dropped = dtr_ && !raise;
  dtr_ = raise;
  if (!dropped) return;
  switch (modem_.active.dtr_mode) {
    case 1:
      if (state_ == State::Online) {
        to_command_mode();
        say(Result::Ok);
      }
      break;
    case 2:
      // A caller who is still ringing is not cut off by the drop.
      if (state_ == State::Online || state_ == State::OnlineCommand || state_ == State::Dialing ||
          state_ == State::Answering)
        end_call(Result::NoCarrier);
      break;
    case 3:
      // Hangs up without a result code, then restores the stored settings. When idle or ringing
      // end_call is not run, so a half-typed command is discarded by the reset below.
      if (state_ != State::Idle && state_ != State::Ringing) end_call(std::nullopt);
      modem_.active = modem_.stored;
      collector_.reset();
      break;
    default:
      break;
  }
}

void ModemLine::send_before_hang_up(ByteRing& tx) {
  // In the other states the bytes in tx are commands or cancelling keys and must not reach the far
  // end.
  if (state_ == State::Online) send_to_network(tx);
}

void ModemLine::send_break() {
  // The Break is merely queued in to_net_ and goes out when service next writes. A call without
  // telnet has no way to carry one, so it is dropped there.
  if (state_ == State::Online && telnet_) telnet_->send_break(to_net_);
}

// ---- the loop ----

void ModemLine::collect(std::vector<pollfd>& fds, const ByteRing& rx, const ByteRing& tx) {
  if (listener_.valid()) fds.push_back(pollfd{listener_.get(), POLLIN, 0});
  if (state_ == State::Dialing && lookup_) fds.push_back(pollfd{lookup_->fd(), POLLIN, 0});
  bool out_paced = false;
  if (conn_.valid()) {
    short events = 0;
    switch (state_) {
      case State::Dialing:
        events = POLLOUT;
        break;
      case State::Ringing:
      case State::OnlineCommand:
        events = POLLRDHUP;  // only whether the caller hangs up; what it sends waits
        break;
      case State::Online: {
        const size_t pending = pending_to_dte();
        // Unpaced, more is read once the program has taken everything queued, so a slow program
        // holds back the sender through TCP's own flow control. Paced, up to 1024 bytes may
        // gather, to keep the pacer supplied.
        const bool room = options_.pace ? pending < kPacedAhead : pending == 0 && !rx.full();
        // During a telnet Synch what comes is dropped: it is read whatever room the program has.
        const bool synch = telnet_ && telnet_->in_synch();
        if (!far_closed_ && (room || synch) && pending_to_net() < kNetOutLimit) events |= POLLIN;
        // Asked for even when there is no room, so that a Synch can get past a program that has
        // stopped reading.
        if (telnet_ && !far_closed_) events |= POLLPRI;
        // POLLOUT is withheld while the pacer allows nothing: the socket is usually writable, and
        // poll would return at once again and again. paced_wake_ brings the loop back instead.
        out_paced = options_.pace && !tx.empty() && pace_out_.allowance(now_) == 0;
        if (pending_to_net() > 0 || (!tx.empty() && !out_paced && !far_closed_)) events |= POLLOUT;
        break;
      }
      default:
        break;
    }
    // With no events wanted the socket is left out altogether, because poll reports POLLHUP and
    // POLLERR unasked and a closed call would keep the loop spinning while the program reads the
    // rest.
    if (events) fds.push_back(pollfd{conn_.get(), events, 0});
  }
  paced_wake_.reset();
  const bool in_paced = options_.pace && pending_to_dte() > 0 && pace_in_.allowance(now_) == 0;
  if (in_paced) paced_wake_ = pace_in_.next_ns(pending_to_dte());
  if (out_paced) {
    const uint64_t t = pace_out_.next_ns(tx.size());
    paced_wake_ = paced_wake_ ? std::min(*paced_wake_, t) : t;
  }
  const bool command_mode = state_ == State::Idle || state_ == State::Ringing || state_ == State::OnlineCommand;
  const bool cancels = state_ == State::Dialing || state_ == State::Answering;
  // Covers work that no descriptor will announce: queued output that rx can take, typed bytes that
  // command mode can parse or that cancel an attempt, and a closed call whose last data has been
  // delivered. Output held by the pacer is excluded, since it has a wake time of its own.
  wake_now_ = (pending_to_dte() > 0 && !rx.full() && !in_paced) ||
              (!tx.empty() && ((command_mode && pending_to_dte() < kReplyLimit) || cancels)) ||
              (state_ == State::Online && far_closed_ && pending_to_dte() == 0);
}

// Gives the earliest time at which service has something to do, or nothing when descriptors alone
// matter. It relies on the wake_now_ and paced_wake_ left by collect, and now_ as the answer means
// at once.
std::optional<uint64_t> ModemLine::next_wake_ns() const {
  if (wake_now_) return now_;
  std::optional<uint64_t> wake = paced_wake_;
  const auto consider = [&](uint64_t t) { wake = wake ? std::min(*wake, t) : t; };
  switch (state_) {
    case State::Dialing:
    case State::Answering:
      consider(deadline_);
      break;
    case State::Ringing:
      consider(next_ring_);
      break;
    case State::Online:
      if (auto t = escape_.wake_ns(modem::guard_ns(modem_.active))) consider(*t);
      break;
    default:
      break;
  }
  return wake;
}

void ModemLine::service(const std::vector<pollfd>& fds, ByteRing& rx, ByteRing& tx, uint64_t now_ns) {
  // Set before anything else, as the pacers, deadlines and ring times below all count from it.
  now_ = now_ns;
  // Delivering first makes room in to_dte_, which decides how much read_network may take.
  deliver(rx);
  // Comes before the switch because it can change state_: a caller turns Idle into Ringing, or
  // Answering into Online.
  if (revents_of(fds, listener_.get()) & POLLIN) accept_callers();

  switch (state_) {
    case State::Dialing:
      // Each step may end the attempt or put the call on line, hence the repeated test of state_.
      // Without it a call that has just connected could still be ended by a key or by the
      // deadline.
      if (lookup_ && (revents_of(fds, lookup_->fd()) & POLLIN)) on_lookup();
      if (state_ == State::Dialing && conn_.valid() && revents_of(fds, conn_.get()) != 0) on_connect_ready();
      if (state_ == State::Dialing && !tx.empty()) {
        tx.pop();  // any key typed while dialing hangs up, as on a real modem
        end_call(Result::NoCarrier);
      }
      if (state_ == State::Dialing && now_ >= deadline_) {
        last_ = "no answer from " + peer_;
        end_call(Result::NoAnswer);
      }
      break;
    case State::Answering:
      // One byte is used up as the cancelling key. What follows it is parsed as commands later in
      // this same pass, because end_call leaves the line idle.
      if (!tx.empty()) {
        tx.pop();
        end_call(Result::NoCarrier);
      } else if (now_ >= deadline_) {
        end_call(Result::NoCarrier);
      }
      break;
    case State::Ringing:
      // The program gets no result code for this; the RING messages simply stop, and last_ keeps
      // the event for status.
      if (revents_of(fds, conn_.get()) & (POLLRDHUP | POLLHUP | POLLERR)) {
        // The caller gave up before the answer.
        conn_.reset();
        modem_.active.s[modem::kRegRingCount] = 0;
        last_ = "missed a call from " + peer_;
        state_ = State::Idle;
      } else if (now_ >= next_ring_) {
        ring();
      }
      break;
    case State::OnlineCommand:
      if (revents_of(fds, conn_.get()) & (POLLRDHUP | POLLHUP | POLLERR)) {
        last_ = "closed by the far end";
        end_call(Result::NoCarrier);
      }
      break;
    case State::Online: {
      const short revents = revents_of(fds, conn_.get());
      // Tested against in_synch so that further urgent events during one Synch do not start it
      // again.
      if ((revents & POLLPRI) && telnet_ && !telnet_->in_synch()) {
        // What the host sent before its Synch and the program has not taken yet goes too.
        telnet_->start_synch();
        to_dte_.clear();
        to_dte_at_ = 0;
      }
      // POLLPRI also leads to a read, since the urgent data is in the normal stream and POLLIN may
      // not have been asked for.
      if (revents & (POLLIN | POLLPRI | POLLHUP | POLLERR)) read_network(rx);
      break;
    }
    case State::Idle:
      break;
  }

  if (state_ == State::Online) {
    send_to_network(tx);
    // Judged after sending, so characters sent in this pass have gone through escape_ before the
    // guard time is taken as silence.
    if (state_ == State::Online && escape_.due(now_, modem::guard_ns(modem_.active))) {
      to_command_mode();
      say(Result::Ok);
    }
  }
  if (state_ == State::Idle || state_ == State::Ringing || state_ == State::OnlineCommand) take_commands(tx);
  // Passes on what this turn produced, such as echoes, results and RING.
  deliver(rx);
  // The far end's close takes effect once to_dte_ is empty, so NO CARRIER comes after the last
  // byte received. The deliver below then hands over that result.
  if (state_ == State::Online && far_closed_ && pending_to_dte() == 0) {
    if (last_.empty()) last_ = "closed by the far end";
    end_call(Result::NoCarrier);
    deliver(rx);
  }
}

// ---- command mode ----

void ModemLine::take_commands(ByteRing& tx) {
  // The state is tested again for each byte because a command can leave command mode; after a dial
  // or a return on line, the remaining bytes stay in tx for the new state. The reply limit stops a
  // program that sends commands without reading the answers from growing the queue without end.
  while (!tx.empty() && pending_to_dte() < kReplyLimit &&
         (state_ == State::Idle || state_ == State::Ringing || state_ == State::OnlineCommand)) {
    const uint8_t b = tx.pop();
    // Echoed before it is parsed, so the carriage return that ends ATE0 still appears under the
    // old setting.
    if (modem_.active.echo) to_dte_.push_back(b);
    switch (collector_.feed(b, modem_.active)) {
      case modem::AtCollector::Got::Line:
      case modem::AtCollector::Got::Repeat:
        run_command_line(collector_.line());
        break;
      case modem::AtCollector::Got::Overflow:
        say(Result::Error);
        break;
      case modem::AtCollector::Got::Nothing:
        break;
    }
  }
}

void ModemLine::run_command_line(const std::string& line) {
  const modem::AtOutcome out = modem::execute_command_line(line, modem_, identity());
  // Hangs up before the text and the result are queued, and without a result of its own, so the
  // command line ends with one result code instead of NO CARRIER followed by OK. A ringing caller
  // is dropped too.
  if (out.hang_up && state_ != State::Idle) {
    last_ = "hung up";
    end_call(std::nullopt);
  }
  say_text(out.text);
  switch (out.kind) {
    case modem::AtOutcome::Kind::Ok:
      say(Result::Ok);
      break;
    case modem::AtOutcome::Kind::Error:
      say(Result::Error);
      break;
    case modem::AtOutcome::Kind::Dial:
      dial(out.dial);
      break;
    case modem::AtOutcome::Kind::Answer:
      answer_command();
      break;
    case modem::AtOutcome::Kind::Online:
      // Returning on line needs a held call. The escape timing starts afresh, so what came before
      // does not count towards a new escape.
      if (state_ == State::OnlineCommand) {
        state_ = State::Online;
        escape_.start(now_);
        say(Result::Connect);
      } else {
        say(Result::NoCarrier);
      }
      break;
  }
}

void ModemLine::say(Result result) { say_text(modem::frame_result(modem_.active, result, settings_.bit_rate)); }

// Text joins the end of the queue that holds received data, so a result cannot overtake bytes that
// came before it.
void ModemLine::say_text(const std::string& text) { to_dte_.insert(to_dte_.end(), text.begin(), text.end()); }

// Checks the target first and changes state afterwards, so a bad or unknown number leaves a
// ringing caller ringing. A good one starts the name lookup and returns; service carries the
// attempt on from there.
void ModemLine::dial(const std::string& text) {
  if (state_ == State::OnlineCommand) {
    say(Result::Error);  // a call is held: hang it up first
    return;
  }
  const modem::DialTarget target = modem::parse_dial(text);
  modem::HostPort host;
  Protocol protocol = Protocol::Auto;
  switch (target.kind) {
    case modem::DialTarget::Kind::Invalid:
      say(Result::Error);
      return;
    case modem::DialTarget::Kind::Host:
      host = target.host;
      break;
    case modem::DialTarget::Kind::Number: {
      phonebook_.refresh();
      const modem::PhoneEntry* entry = phonebook_.find(target.digits);
      if (!entry) {
        last_ = "no host for the number " + target.digits;
        say(Result::NoCarrier);
        return;
      }
      host = entry->host;
      protocol = entry->protocol;
      break;
    }
  }
  if (state_ == State::Ringing) {
    conn_.reset();  // dialing out leaves the caller unanswered
    modem_.active.s[modem::kRegRingCount] = 0;
  }
  state_ = State::Dialing;
  peer_ = shown(host);
  last_.clear();
  dial_protocol_ = protocol;
  dial_port_ = host.port;
  refused_ = unreachable_ = false;
  addresses_.clear();
  // One deadline covers the lookup and the attempts at every address together. A register value of
  // 50 gives 50 seconds, and 0 is taken as 1, so the attempt does not expire at once.
  deadline_ = now_ + std::max<uint64_t>(modem_.active.s[modem::kRegCarrierWait], 1) * kNanosPerSecond;
  lookup_ = resolver_->lookup(host.host, host.port);
}

void ModemLine::on_lookup() {
  auto answer = lookup_->take();
  // No answer yet: lookup_ stays in place and collect goes on polling it.
  if (!answer) return;
  lookup_.reset();
  if (answer->addresses.empty()) {
    last_ = "cannot resolve " + peer_ + ": " + answer->error;
    end_call(Result::NoCarrier);
    return;
  }
  addresses_ = std::move(answer->addresses);
  connect_from(0);
}

// Starts at index and tries on until a connection is made or is under way. trying_ remembers the
// address in progress, so on_connect_ready can go on with the next one after a failure.
void ModemLine::connect_from(size_t index) {
  for (trying_ = index; trying_ < addresses_.size(); ++trying_) {
    const modem::Address& a = addresses_[trying_];
    conn_.reset(::socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!conn_.valid()) continue;
    set_call_socket(conn_.get());
    const int rc =
        retry_eintr([&] { return ::connect(conn_.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.len); });
    if (rc == 0) {
      go_online(dial_protocol_, modem::TelnetSession::Role::Caller);
      return;
    }
    // The normal case for a non-blocking socket: conn_ stays open, and collect waits for POLLOUT
    // on it.
    if (errno == EINPROGRESS) return;
    if (errno == ECONNREFUSED) refused_ = true;
    if (errno == ENETUNREACH) unreachable_ = true;
    // Taken before the reset, because closing the socket may change errno.
    last_ = errno_text(errno);
    conn_.reset();
  }
  fail_dial();
}

// poll reports the socket when the attempt has finished, well or badly, so SO_ERROR is read to
// tell which.
void ModemLine::on_connect_ready() {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(conn_.get(), SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
  if (err == 0) {
    go_online(dial_protocol_, modem::TelnetSession::Role::Caller);
    return;
  }
  if (err == ECONNREFUSED) refused_ = true;
  if (err == ENETUNREACH) unreachable_ = true;
  last_ = errno_text(err);
  conn_.reset();
  connect_from(trying_ + 1);
}

void ModemLine::fail_dial() {
  last_ = peer_ + ": " + last_;
  // The flags gather over all the addresses tried, and a refusal outranks the rest: one address
  // unreachable and another refused gives BUSY. last_ outlives end_call, so status can still show
  // the reason.
  end_call(refused_ ? Result::Busy : unreachable_ ? Result::NoDialtone : Result::NoCarrier);
}

void ModemLine::answer_command() {
  switch (state_) {
    case State::Ringing:
      answer_call();
      break;
    case State::Idle:
      if (!listener_.valid()) {
        say(Result::NoCarrier);
        return;
      }
      // With nobody ringing yet, the line goes off hook and waits; accept_callers answers the
      // first caller to come before the deadline, and service ends the wait with NO CARRIER.
      state_ = State::Answering;
      deadline_ = now_ + std::max<uint64_t>(modem_.active.s[modem::kRegCarrierWait], 1) * kNanosPerSecond;
      break;
    default:
      say(Result::Error);
      break;
  }
}

// ---- calls ----

void ModemLine::accept_callers() {
  // One POLLIN can stand for several waiting callers, so they are accepted until accept4 fails.
  // The first changes state_, and those behind it get the busy text.
  for (;;) {
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    UniqueFd caller(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!caller.valid()) return;
    if (state_ != State::Idle && state_ != State::Answering) {
      turn_away(caller.get());
      // The caller's descriptor is owned by this turn of the loop, so going on closes the
      // connection.
      continue;
    }
    set_call_socket(caller.get());
    conn_ = std::move(caller);
    peer_ = peer_name(from);
    if (state_ == State::Answering) {
      answer_call();
      continue;
    }
    state_ = State::Ringing;
    modem_.active.s[modem::kRegRingCount] = 0;
    // The first RING comes at once; the six-second interval applies to those after it.
    ring();
  }
}

void ModemLine::turn_away(int fd) {
  // Must not block the loop for a caller being refused. The size less one leaves out the text's
  // closing NUL.
  if (::send(fd, kBusyText, sizeof kBusyText - 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
    // A caller that cannot take the text is turned away all the same.
  }
}

void ModemLine::ring() {
  uint8_t& count = modem_.active.s[modem::kRegRingCount];
  // Stops at 255, where an eight-bit count would wrap to 0 and seem to begin a new call.
  if (count < 255) ++count;
  next_ring_ = now_ + kRingIntervalNs;
  say(Result::Ring);
  const uint8_t rings = modem_.active.s[modem::kRegAnswerRings];
  // With the register at 2, the first ring makes the count 1 and the second, six seconds later,
  // makes it 2 and answers. At 0 the program has to answer by command. RING is already queued, so
  // CONNECT follows it.
  if (rings > 0 && count >= rings && dtr_allows_answer()) answer_call();
}

void ModemLine::answer_call() {
  modem_.active.s[modem::kRegRingCount] = 0;
  go_online(options_.raw_answer ? Protocol::Raw : Protocol::Telnet, modem::TelnetSession::Role::Answerer);
}

// Expects conn_ to hold the connected socket. An Auto call to the telnet port becomes telnet here;
// on another port it stays Auto until the host's first byte decides in take_from_network.
void ModemLine::go_online(Protocol protocol, modem::TelnetSession::Role role) {
  lookup_.reset();
  if (protocol == Protocol::Auto && dial_port_ == modem::kTelnetPort && role == modem::TelnetSession::Role::Caller)
    protocol = Protocol::Telnet;
  protocol_ = protocol;
  telnet_.reset();
  // Cleared before the session is made, since the session is given this queue and its opening
  // negotiation must not be wiped.
  to_net_.clear();
  to_net_at_ = 0;
  far_closed_ = false;
  if (protocol_ == Protocol::Telnet)
    telnet_ = std::make_unique<modem::TelnetSession>(role, to_net_, terminal_type());
  state_ = State::Online;
  last_.clear();
  escape_.start(now_);
  // Queued before anything is read from the call, so CONNECT comes ahead of the host's first byte.
  say(Result::Connect);
  write_network();
}

// Drops the connection and what was waiting for it, but leaves to_dte_ alone, so the program still
// gets what had arrived, with the result after it. No result means a silent hang-up.
void ModemLine::end_call(std::optional<Result> result) {
  conn_.reset();
  lookup_.reset();
  telnet_.reset();
  to_net_.clear();
  to_net_at_ = 0;
  far_closed_ = false;
  state_ = State::Idle;
  collector_.reset();
  if (result) say(*result);
}

// The connection and the telnet session are kept, so the call can be resumed. An old partial
// command is dropped.
void ModemLine::to_command_mode() {
  state_ = State::OnlineCommand;
  collector_.reset();
}

// ---- on line ----

void ModemLine::take_from_network(const uint8_t* bytes, size_t n) {
  if (protocol_ == Protocol::Auto && n > 0) {
    // A host that opens with a telnet command speaks telnet; any other first byte means raw TCP.
    protocol_ = bytes[0] == kIac ? Protocol::Telnet : Protocol::Raw;
    if (protocol_ == Protocol::Telnet)
      telnet_ = std::make_unique<modem::TelnetSession>(modem::TelnetSession::Role::Caller, to_net_,
                                                       terminal_type());
  }
  if (telnet_) {
    telnet_->from_network({bytes, n}, to_dte_, to_net_);
  } else {
    to_dte_.insert(to_dte_.end(), bytes, bytes + n);
  }
}

void ModemLine::read_network(ByteRing& rx) {
  if (far_closed_) return;
  if (protocol_ == Protocol::Raw && !options_.pace && pending_to_dte() == 0) {
    // Allowed when to_dte_ is empty, or new bytes would overtake those still waiting there.
    const IoResult r = read_into(conn_.get(), rx);  // the straight path: no copy
    if (r.bytes > 0) ack_at_once(conn_.get());
    if (r.end == IoEnd::Closed || r.end == IoEnd::Failed) far_closed_ = true;
    return;
  }
  uint8_t buf[kReadChunk];
  const bool synch = telnet_ && telnet_->in_synch();
  // Data read during a Synch is dropped, so room does not matter then. When paced, 1000 bytes
  // waiting leave 24 to read, and 1024 or more leave none.
  const size_t limit =
      synch ? sizeof buf : options_.pace ? kPacedAhead - std::min(kPacedAhead, pending_to_dte()) : rx.room();
  const size_t want = std::min(sizeof buf, limit);
  // A recv of 0 bytes returns 0, which would be taken below for the far end closing.
  if (want == 0) return;
  const ssize_t n = retry_eintr([&] { return ::recv(conn_.get(), buf, want, 0); });
  if (n > 0) {
    ack_at_once(conn_.get());
    take_from_network(buf, static_cast<size_t>(n));
    deliver(rx);
    write_network();  // negotiation answers
  } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    // Just noted here; service ends the call once the program has received what is queued.
    far_closed_ = true;
  }
}

void ModemLine::send_to_network(ByteRing& tx) {
  write_network();
  // New bytes are taken while to_net_ is empty, which keeps them behind earlier telnet output and
  // leaves the backlog in tx, where the program feels it.
  while (state_ == State::Online && !far_closed_ && !tx.empty() && pending_to_net() == 0) {
    auto run = tx.front_run();
    size_t n = run.size();
    if (options_.pace) n = std::min(n, pace_out_.allowance(now_));
    if (n == 0) break;
    const uint8_t escape = modem_.active.s[modem::kRegEscapeChar];
    const uint64_t guard = modem::guard_ns(modem_.active);
    if (!telnet_) {
      const ssize_t w = retry_eintr([&] { return ::send(conn_.get(), run.data(), n, MSG_NOSIGNAL); });
      if (w < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) far_closed_ = true;
        break;
      }
      // Fed with the bytes the socket accepted, not the whole run: the rest stays in tx and would
      // otherwise be counted twice.
      escape_.feed(run.first(static_cast<size_t>(w)), now_, escape, guard);
      if (options_.pace) pace_out_.consume(static_cast<size_t>(w));
      tx.drop(static_cast<size_t>(w));
      continue;
    }
    // Here the whole piece counts as sent once encoded, as to_net_ holds whatever the socket does
    // not take. The feeding and encoding come before tx.drop, while run still refers to bytes in
    // the queue.
    n = std::min(n, kNetOutLimit);
    escape_.feed(run.first(n), now_, escape, guard);
    telnet_->from_dte(run.first(n), to_net_);
    if (options_.pace) pace_out_.consume(n);
    tx.drop(n);
    write_network();
  }
}

void ModemLine::write_network() {
  while (pending_to_net() > 0 && conn_.valid() && !far_closed_) {
    const ssize_t w = retry_eintr(
        [&] { return ::send(conn_.get(), to_net_.data() + to_net_at_, pending_to_net(), MSG_NOSIGNAL); });
    if (w < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) far_closed_ = true;
      break;
    }
    // A partial send just moves the offset: 60 of 100 bytes sent leaves 40, starting at 60.
    to_net_at_ += static_cast<size_t>(w);
  }
  // After a close the rest can go nowhere, and keeping it would make collect wait for output on a
  // dead socket.
  if (to_net_at_ == to_net_.size() || far_closed_) {
    to_net_.clear();
    to_net_at_ = 0;
  }
}

void ModemLine::deliver(ByteRing& rx) {
  // The smallest limit wins: 500 bytes waiting, room for 300 and a pacer allowance of 96 deliver
  // 96.
  size_t n = std::min(pending_to_dte(), rx.room());
  if (options_.pace) n = std::min(n, pace_in_.allowance(now_));
  if (n > 0) {
    rx.push(std::span<const uint8_t>(to_dte_.data() + to_dte_at_, n));
    to_dte_at_ += n;
    if (options_.pace) pace_in_.consume(n);
  }
  if (to_dte_at_ == to_dte_.size()) {
    to_dte_.clear();
    to_dte_at_ = 0;
  } else if (to_dte_at_ > 64 * 1024) {
    to_dte_.erase(to_dte_.begin(), to_dte_.begin() + static_cast<std::ptrdiff_t>(to_dte_at_));
    to_dte_at_ = 0;
  }
}

}  // namespace quorin::driver
