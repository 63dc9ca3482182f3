# Touch navigation on the whole watch: a swipe down opens the status screen, a tap on the slider
# sets the backlight, a swipe up returns to the face; a screenshot follows each burst of drawing.
# Without the touch controller the console says so, the face is drawn and the watch runs on.
execute_process(COMMAND ${WRISTSIM} --scenario ${SCENARIO_NAV} --out ${OUT}/nav --screenshots
                RESULT_VARIABLE rc OUTPUT_QUIET)
file(READ ${OUT}/nav/summary.json summary)
string(JSON display GET "${summary}" display)
string(JSON screen GET "${display}" screen)
string(JSON level GET "${display}" backlight_level)
string(JSON duty GET "${display}" backlight_duty)
string(JSON initialised GET "${display}" touch_initialised)
string(JSON gestures GET "${display}" gestures_delivered)
string(JSON redraws GET "${display}" redraws)
if(NOT rc EQUAL 0 OR NOT screen STREQUAL "home" OR NOT level EQUAL 1000 OR NOT duty EQUAL 1
   OR NOT initialised STREQUAL "ON" OR NOT gestures EQUAL 3)
    message(FATAL_ERROR "unexpected display summary:\n${display}")
endif()
# The face, the status screen, the moved knob, the face again (and the pulse as it changes).
file(GLOB shots ${OUT}/nav/screens/*.png)
list(LENGTH shots count)
if(count LESS 4 OR NOT count EQUAL redraws OR NOT EXISTS ${OUT}/nav/screen.png)
    message(FATAL_ERROR "${count} screenshots for ${redraws} redraws: ${shots}")
endif()
list(GET shots 0 first)
get_filename_component(first_name ${first} NAME)
if(NOT first_name MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]\\.png$")
    message(FATAL_ERROR "screenshot name ${first_name}: virtual milliseconds, nine digits")
endif()

execute_process(COMMAND ${WRISTSIM} --scenario ${SCENARIO_ABSENT} --out ${OUT}/absent
                RESULT_VARIABLE rc OUTPUT_QUIET)
file(READ ${OUT}/absent/console.txt console)
file(READ ${OUT}/absent/summary.json summary)
string(JSON halted GET "${summary}" halted)
string(JSON initialised GET "${summary}" display touch_initialised)
string(JSON redraws GET "${summary}" display redraws)
# The exact lines, carriage returns included, compared as bytes: CMake's strings drop the CR.
# "Error: Not Detected CST816T.\r\n" then "ERROR: TOUCH INIT FAILED\r\n"
file(READ ${OUT}/absent/console.txt console_hex HEX)
string(FIND "${console_hex}"
       "4572726f723a204e6f7420446574656374656420435354383136542e0d0a4552524f523a20544f55434820494e4954204641494c45440d0a"
       lines_at)
string(FIND "${console}" "DEBUG: ACCELEROMETER INITIALIZED" started_at)
if(NOT rc EQUAL 0 OR NOT halted STREQUAL "OFF" OR lines_at EQUAL -1 OR started_at EQUAL -1
   OR NOT initialised STREQUAL "OFF" OR redraws LESS 1 OR NOT EXISTS ${OUT}/absent/screen.png)
    message(FATAL_ERROR "without the touch controller:\n${console}\n${summary}")
endif()
