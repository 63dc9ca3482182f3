// The charger link on a fake bus: address, registers, time-outs and the status passed through.
#include "fake_bus.h"

#include "power.h"

#include <gtest/gtest.h>

namespace {

TEST(Power, InitBindsTheBusAndReadsTheInputSourceRegisterOnce)
{
    struct Case {
        bool absent;
        HAL_StatusTypeDef status, expected;
    };
    const Case cases[] = {
        {false, HAL_OK, HAL_OK}, {false, HAL_TIMEOUT, HAL_TIMEOUT}, {true, HAL_OK, HAL_ERROR}};
    for (const Case &c : cases) {
        fake_bus.reset();
        fake_bus.absent = c.absent;
        fake_bus.status = c.status;
        POWER power{};
        I2C_HandleTypeDef bus{};
        EXPECT_EQ(POWER_Init(&power, &bus), c.expected);
        EXPECT_EQ(power.i2c, &bus);
        ASSERT_EQ(fake_bus.log.size(), 1u);
        const FakeTransfer &t = fake_bus.log[0];
        EXPECT_FALSE(t.write);
        EXPECT_EQ(t.address, 0x12);
        EXPECT_EQ(t.reg, REG_ISC);
        EXPECT_EQ(t.size, 1);
        EXPECT_EQ(t.timeout, 100u);
    }
}

TEST(Power, ReadFaultReadsTheFaultRegisterWithTheShortTimeout)
{
    fake_bus.reset();
    fake_bus.charger[REG_FAULT] = 0x24;
    POWER power{};
    I2C_HandleTypeDef bus{};
    (void)POWER_Init(&power, &bus);
    fake_bus.log.clear();
    uint8_t fault = 0;
    EXPECT_EQ(POWER_ReadFault(&power, &fault), HAL_OK);
    EXPECT_EQ(fault, 0x24);
    ASSERT_EQ(fake_bus.log.size(), 1u);
    EXPECT_EQ(fake_bus.log[0].address, 0x12);
    EXPECT_EQ(fake_bus.log[0].reg, 0x08);
    EXPECT_EQ(fake_bus.log[0].timeout, 10u);
    fake_bus.absent = true;
    EXPECT_EQ(POWER_ReadFault(&power, &fault), HAL_ERROR);
}

} // namespace
