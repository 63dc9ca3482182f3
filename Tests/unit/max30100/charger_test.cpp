// The simulated charger with a fake environment.
#include "charger.h"
#include "fake_device_env.h"

#include <gtest/gtest.h>

namespace {

// Sends the register number in a write, then addresses the chip again for reading with no stop
// between, so the pointer set by the write serves the read. The true passed to on_read marks the
// last byte.
uint8_t read(sim::Charger &c, uint8_t reg)
{
    c.on_address(0x09, false);
    c.on_write(reg);
    c.on_address(0x09, true);
    const uint8_t v = c.on_read(true);
    c.on_stop();
    return v;
}

TEST(Charger, HoldsRegistersAndPulsesItsLineOnAFault)
{
    FakeDeviceEnv env;
    sim::Charger charger{env};
    ASSERT_TRUE(charger.on_address(0x09, false));
    charger.on_write(0x02);
    charger.on_write(0x5A);
    charger.on_write(0x33); // the pointer advances to 0x03
    charger.on_stop();
    EXPECT_EQ(read(charger, 0x02), 0x5A);
    EXPECT_EQ(read(charger, 0x03), 0x33);
    EXPECT_FALSE(charger.on_address(0x0A, false));

    env.edges.clear();
    // The instant is absolute simulated time: nothing shows at 4999 ms, and by 5001 ms both edges
    // of the 256 us pulse are recorded.
    charger.inject_fault(5000 * kMs, 0x24);
    env.advance_to(4999 * kMs);
    EXPECT_TRUE(env.edges.empty());
    EXPECT_EQ(read(charger, 0x08), 0x00);
    env.advance_to(5001 * kMs);
    ASSERT_EQ(env.edges.size(), 2u);
    EXPECT_EQ(env.edges[0], std::make_pair(5000 * kMs, false)); // the falling edge
    EXPECT_EQ(env.edges[1], std::make_pair(5000 * kMs + 256'000, true));
    EXPECT_EQ(read(charger, 0x08), 0x24);
    EXPECT_EQ(read(charger, 0x08), 0x00); // reading cleared the latch
    // Reads of 0x08 count whether or not a fault is latched: 0x00 before the fault, then 0x24,
    // then 0x00 again.
    EXPECT_EQ(charger.fault_reads(), 3u);

    charger.set_present(false);
    EXPECT_FALSE(charger.on_address(0x09, true));
}

} // namespace
