#include "crosscheck.h"
namespace crosscheck { void run_eeprom_vectors() {} }
