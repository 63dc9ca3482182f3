// The charger link on a fake bus: address, registers, time-outs and the status passed through.
#include "pulse_bus.h"

#include "power.h"

#include <gtest/gtest.h>

namespace {

TEST(Power, InitBindsTheBusAndReadsTheInputSourceRegisterOnce)
{
    struct Case {
        bool absent;
        HAL_StatusTypeDef status, expected;
    };
    // An absent charger gives HAL_ERROR even though the general answer is HAL_OK, while a time-out
    // is passed through as it is.
    const Case cases[] = {
        {false, HAL_OK, HAL_OK}, {false, HAL_TIMEOUT, HAL_TIMEOUT}, {true, HAL_OK, HAL_ERROR}};
    for (const Case &c : cases) {
        pulse_bus.reset();
        pulse_bus.set_absent(c.absent);
        pulse_bus.answer(c.status);
        POWER power{};
        I2C_HandleTypeDef bus{};
        EXPECT_EQ(POWER_Init(&power, &bus), c.expected);
        // The bus is bound even when the first read fails, so later calls still have a handle to
        // use.
        EXPECT_EQ(power.i2c, &bus);
        ASSERT_EQ(fake::i2c.log.size(), 1u);
        const fake::Transfer &t = fake::i2c.log[0];
        EXPECT_EQ(t.op, fake::OP_READ);
        // The HAL takes the address shifted left by one: the charger's seven-bit 0x09 becomes
        // 0x12.
        EXPECT_EQ(t.address, 0x12);
        EXPECT_EQ(t.reg, REG_ISC);
        EXPECT_EQ(t.size, 1);
        EXPECT_EQ(t.timeout, 100u);
    }
}

TEST(Power, ReadFaultReadsTheFaultRegisterWithTheShortTimeout)
{
    pulse_bus.reset();
    pulse_bus.charger->map[REG_FAULT] = 0x24;
    POWER power{};
    I2C_HandleTypeDef bus{};
    (void)POWER_Init(&power, &bus);
    // Start-up logs a read of its own; without this it would be entry 0 below.
    fake::i2c.log.clear();
    uint8_t fault = 0;
    EXPECT_EQ(POWER_ReadFault(&power, &fault), HAL_OK);
    EXPECT_EQ(fault, 0x24);
    ASSERT_EQ(fake::i2c.log.size(), 1u);
    EXPECT_EQ(fake::i2c.log[0].address, 0x12);
    EXPECT_EQ(fake::i2c.log[0].reg, 0x08);
    // Start-up allows 100 for its read, but the fault read only 10.
    EXPECT_EQ(fake::i2c.log[0].timeout, 10u);
    pulse_bus.set_absent(true);
    EXPECT_EQ(POWER_ReadFault(&power, &fault), HAL_ERROR);
}

} // namespace
