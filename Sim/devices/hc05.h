// HC-05 Bluetooth serial module on the watch's USART1, with its control lines: reset (held low:
// off), mode (high when the module starts: command mode) and the status output (high while a
// phone is connected).
//
// - Off (reset low): status low, nothing passes, queued bytes are dropped.
// - Data mode (reset released with mode low): transparent. A character from the watch reaches
//   the phone when its stop bit ends, if a phone is connected; the phone's bytes queue in the
//   module's receive buffer (kReceiveBufferBytes) and go to the watch one after the other at the
//   module's serial rate. A full buffer takes no more: the radio link's flow control holds a
//   phone that honours room_to_watch(), and a byte sent anyway is lost and counted.
// - Command mode (reset released with mode high): the module takes lines ending in "\r\n" and
//   answers each at its serial rate: "OK\r\n" for a command it knows (queries first give their
//   value), "ERROR:(0)\r\n" for an unknown command, "ERROR:(1D)\r\n" for a bad parameter. No
//   phone can connect.
// The serial rate is the stored one (AT+UART), taken when the module starts; name, role and rate
// are stored in the module and survive its resets and the watch's power-ons.
#pragma once

#include "device_env.h"
#include "phone_link.h"
#include "serial_line.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace sim {

class Hc05 : public PhoneLink, public SerialDevice {
  public:
    enum class Mode { off, data, command };
    // The datasheet gives no size for the module's buffer towards its serial port; a few hundred
    // bytes is what such modules hold, so 256 (a quarter of a second at 9600 baud, four of the
    // watch's 64-byte receive buffers) is this model's choice.
    static constexpr size_t kReceiveBufferBytes = 256;

    // What the module keeps in its own memory.
    struct Stored {
        std::string name = "HC-05";
        int role = 0; // 0 slave, 1 master, 2 slave-loop
        uint32_t baud = 9600;
        int stop_bits = 0; // 0: one stop bit, 1: two
        int parity = 0;    // 0 none, 1 odd, 2 even
    };

    // env drives the status line; line is the watch's serial port.
    Hc05(DeviceEnv &env, SerialLine &line);

    // The board powers on: the module is off until its reset line is seen high. The stored
    // settings, the attached phone and its presence are kept.
    void power_on();
    // Levels of the control lines as the watch drives them.
    void set_reset_line(bool high);
    void set_mode_line(bool high);

    // SerialDevice
    void receive_from_mcu(uint8_t byte, uint64_t byte_ns) override;

    // PhoneLink
    void attach(PhoneEnd *phone) override;
    void set_connected(bool connected) override;
    bool connected() const override;
    bool send_to_watch(uint8_t byte) override;
    size_t room_to_watch() const override;

    Mode mode() const { return mode_; }
    bool status_line() const { return status_; }
    const Stored &stored() const { return stored_; }
    // One character time at the rate the module runs now (its stored rate when it started).
    uint64_t byte_ns() const;
    // Command lines taken in command mode, without their line end, since construction.
    const std::vector<std::string> &commands() const { return commands_; }
    uint64_t starts() const { return starts_; }            // times the module left reset
    uint64_t framing_errors() const { return framing_; }   // watch characters at a wrong rate
    uint64_t dropped_to_phone() const { return dropped_; } // watch characters with no phone
    // The phone's bytes: lost to a full receive buffer, lost in a reset, received by the watch's
    // port; and the most the buffer has held.
    uint64_t lost_buffer_full() const { return lost_full_; }
    uint64_t lost_in_reset() const { return lost_reset_; }
    uint64_t delivered_to_watch() const { return delivered_; }
    size_t buffer_peak() const { return peak_; }

  private:
    void update_mode();
    void update_status();
    void pump();
    void queue_text(const std::string &text);
    void command(const std::string &line);

    DeviceEnv &env_;
    SerialLine &line_;
    Stored stored_;
    Mode mode_ = Mode::off;
    bool reset_high_ = false, mode_high_ = false;
    bool present_ = false; // a phone is in range and wants the connection
    bool status_ = false;
    PhoneEnd *phone_ = nullptr;
    uint32_t running_baud_ = 9600;
    // Bytes towards the watch: the phone's and the module's own replies in command mode.
    struct Queued {
        uint8_t byte;
        bool from_phone;
    };
    void done(const Queued &q, bool received);
    void drop_queue(bool wire_arrives);
    std::deque<Queued> to_watch_;
    Queued on_wire_{0, false};
    bool sending_ = false;
    DeviceEnv::EventId send_event_ = 0;
    std::string command_line_;
    std::vector<std::string> commands_;
    uint64_t starts_ = 0, framing_ = 0, dropped_ = 0;
    uint64_t lost_full_ = 0, lost_reset_ = 0, delivered_ = 0;
    size_t peak_ = 0;
};

} // namespace sim
