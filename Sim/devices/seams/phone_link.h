// The radio side of the Bluetooth module: what a phone sees of the watch. The module model
// (Sim/devices) implements PhoneLink; a phone (the scripted phone of batch runs, the pseudo-
// terminal bridge of `--pty`) implements PhoneEnd and attaches itself. Bytes cross this boundary
// whole; the module paces them on its serial side at the rate its line is set to.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

class PhoneEnd {
  public:
    virtual ~PhoneEnd() = default;
    // A byte the module received from the watch's serial line while a phone is connected and the
    // module is in data mode, at the virtual time the module finished receiving it.
    virtual void on_byte_from_watch(uint8_t byte) = 0;
    // A byte this phone queued towards the watch has left the module: the watch's serial port
    // has received its stop bit (received), or the module lost it in a reset. One call per byte
    // send_to_watch accepted, in the order they were accepted.
    virtual void on_byte_to_watch_done(bool received) { (void)received; }
};

class PhoneLink {
  public:
    virtual ~PhoneLink() = default;
    // The phone that receives the watch's bytes; nullptr detaches it.
    virtual void attach(PhoneEnd *phone) = 0;
    // A phone comes into range and connects (the module's status line goes high), or leaves.
    virtual void set_connected(bool connected) = 0;
    virtual bool connected() const = 0;
    // Queues a byte from the phone towards the watch. The module sends queued bytes on its serial
    // line one after the other, each taking its character time. Returns false (the byte is lost)
    // when no phone is connected, the module is held in reset or in command mode, or its receive
    // buffer is full.
    virtual bool send_to_watch(uint8_t byte) = 0;
    // How many more bytes the module's receive buffer takes now: the radio link's flow control,
    // which a phone that honours it never overruns.
    virtual size_t room_to_watch() const = 0;
};

} // namespace sim
