// The HAL handles' states through the simulated board's calls: what a caller that looks at a
// handle after a refused, failed or started call finds there.
#include "board_fixture.h"

namespace {

// Follows State and Lock through three outcomes of one call: a timeout, a refusal because of a
// held lock, and a success. Each must leave the handle usable or, when refused, untouched.
TEST_F(BoardTest, RtcWriteHoldsTheLockAndLeavesTheStateOfItsOutcome)
{
    RTC_HandleTypeDef hrtc{};
    RTC_TimeTypeDef time{};
    time.Hours = 0x12;
    // Without its clock the calendar never enters init mode: the write times out.
    hrtc.Instance = RTC;
    // Set by hand because no init has run on this handle; the TIMEOUT state found below must
    // therefore come from the call itself.
    hrtc.State = HAL_RTC_STATE_READY;
    EXPECT_EQ(HAL_RTC_SetTime(&hrtc, &time, RTC_FORMAT_BCD), HAL_TIMEOUT);
    EXPECT_EQ(hrtc.State, HAL_RTC_STATE_TIMEOUT);
    EXPECT_EQ(hrtc.Lock, HAL_UNLOCKED);

    ASSERT_EQ(start_rtc(hrtc, 127, 255), HAL_OK);
    hrtc.Lock = HAL_LOCKED; // a write already under way (from a pre-empted caller)
    EXPECT_EQ(HAL_RTC_SetTime(&hrtc, &time, RTC_FORMAT_BCD), HAL_BUSY);
    EXPECT_EQ(hrtc.Lock, HAL_LOCKED) << "the refused call leaves the other caller's lock";
    // The refused call did not release the lock, so the test does it in place of the other caller;
    // the next write would be refused as well otherwise.
    hrtc.Lock = HAL_UNLOCKED;
    EXPECT_EQ(HAL_RTC_SetTime(&hrtc, &time, RTC_FORMAT_BCD), HAL_OK);
    EXPECT_EQ(hrtc.State, HAL_RTC_STATE_READY);
    EXPECT_EQ(hrtc.Lock, HAL_UNLOCKED);
}

// Transmission is tracked in gState and reception in RxState, so each direction can be refused,
// started or found busy without changing the other.
TEST_F(BoardTest, UartTransmitAndReceiveTakeTheirDirectionOnlyWhenItIsFree)
{
    UART_HandleTypeDef huart{};
    huart.Instance = USART1;
    huart.Init.BaudRate = 9600;
    huart.Init.Mode = UART_MODE_TX_RX;
    ASSERT_EQ(HAL_UART_Init(&huart), HAL_OK);
    EXPECT_EQ(huart.gState, HAL_UART_STATE_READY);
    EXPECT_EQ(huart.RxState, HAL_UART_STATE_READY);

    static const uint8_t text[] = "AT\r\n";
    EXPECT_EQ(HAL_UART_Transmit_IT(&huart, text, 0), HAL_ERROR);
    EXPECT_EQ(huart.gState, HAL_UART_STATE_READY) << "an empty transmission takes nothing";
    // Nothing completes this transmission later in the test, so gState stays BUSY_TX up to the
    // last check, while reception is tried several times.
    EXPECT_EQ(HAL_UART_Transmit_IT(&huart, text, 4), HAL_OK);
    EXPECT_EQ(huart.gState, HAL_UART_STATE_BUSY_TX);
    EXPECT_EQ(huart.TxXferCount, 4);
    EXPECT_EQ(HAL_UART_Transmit_IT(&huart, text, 4), HAL_BUSY);

    uint8_t rx[8];
    // With no DMA handle linked, the reception fails before it takes the receiver.
    huart.hdmarx = nullptr;
    EXPECT_EQ(HAL_UARTEx_ReceiveToIdle_DMA(&huart, rx, sizeof rx), HAL_ERROR);
    EXPECT_EQ(huart.RxState, HAL_UART_STATE_READY);
    // A channel that is not ready: the reception is given up with a DMA error.
    DMA_HandleTypeDef hdma{};
    hdma.Instance = DMA1_Channel5;
    hdma.State = HAL_DMA_STATE_BUSY;
    huart.hdmarx = &hdma;
    EXPECT_EQ(HAL_UARTEx_ReceiveToIdle_DMA(&huart, rx, sizeof rx), HAL_ERROR);
    EXPECT_EQ(huart.ErrorCode, HAL_UART_ERROR_DMA);
    EXPECT_EQ(huart.RxState, HAL_UART_STATE_READY);
    // The failed start must also put the reception type back to standard, not leave it at to-idle.
    EXPECT_EQ(huart.ReceptionType, HAL_UART_RECEPTION_STANDARD);
    hdma.State = HAL_DMA_STATE_READY;
    // HAL's DMA callbacks find their UART through Parent, so the link is needed in both
    // directions.
    hdma.Parent = &huart;
    EXPECT_EQ(HAL_UARTEx_ReceiveToIdle_DMA(&huart, rx, sizeof rx), HAL_OK);
    EXPECT_EQ(huart.RxState, HAL_UART_STATE_BUSY_RX);
    EXPECT_EQ(huart.ReceptionType, HAL_UART_RECEPTION_TOIDLE);
    EXPECT_EQ(HAL_UARTEx_ReceiveToIdle_DMA(&huart, rx, sizeof rx), HAL_BUSY);
    EXPECT_EQ(huart.gState, HAL_UART_STATE_BUSY_TX) << "the two directions are apart";
}

TEST_F(BoardTest, I2cHandleIsLockedOnlyForTheTransfer)
{
    I2C_HandleTypeDef i2c{};
    i2c.Instance = I2C1;
    i2c.Init.Timing = 0x2000090E;
    i2c.Init.AddressingMode = I2C_ADDRESSINGMODE_7BIT;
    ASSERT_EQ(HAL_I2C_Init(&i2c), HAL_OK);
    uint8_t byte = 0;
    // Stands for another caller's transfer in progress. The read must return busy and change
    // neither Lock nor State.
    i2c.Lock = HAL_LOCKED;
    EXPECT_EQ(HAL_I2C_Mem_Read(&i2c, 0x50 << 1, 0, I2C_MEMADD_SIZE_8BIT, &byte, 1, 10), HAL_BUSY);
    EXPECT_EQ(i2c.Lock, HAL_LOCKED);
    EXPECT_EQ(i2c.State, HAL_I2C_STATE_READY);
    i2c.Lock = HAL_UNLOCKED;
    // The HAL takes the 7-bit address shifted left by one, so 0x50 is passed as 0xA0. With the
    // lock free the transfer is attempted, and its failure shows up only in the return value: the
    // handle is ready again.
    EXPECT_EQ(HAL_I2C_Mem_Write(&i2c, 0x50 << 1, 0, I2C_MEMADD_SIZE_8BIT, &byte, 1, 10), HAL_ERROR);
    EXPECT_EQ(i2c.State, HAL_I2C_STATE_READY);
    EXPECT_EQ(i2c.Lock, HAL_UNLOCKED) << "a failed transfer releases the handle";
}

} // namespace
