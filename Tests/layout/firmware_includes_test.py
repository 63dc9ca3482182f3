#!/usr/bin/env python3
"""The include graph check on the firmware itself and on small trees that each hold one fault."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import firmware_includes  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def tree(files):
    """A scratch repository with the given Core files ({path: text})."""
    d = tempfile.TemporaryDirectory()
    for path, text in files.items():
        full = os.path.join(d.name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
    return d


# A sound small firmware: the application includes a driver and the board; the driver only the
# board's stop; the screens read the shared records.
SOUND = {
    "Core/Inc/app/main.h": '#include "app_state.h"\n#include "error_handler.h"\n',
    "Core/Inc/app/app_state.h": "",
    "Core/Src/app/main.cpp": '#include "main.h"\n#include "clockkeep.h"\n#include "Display.h"\n',
    "Core/Inc/board/error_handler.h": "",
    "Core/Inc/drivers/clockkeep.h": '#include "stm32f3xx_hal.h"\n',
    "Core/Src/drivers/clockkeep.cpp": '#include "clockkeep.h"\n#include "error_handler.h"\n',
    "Core/Inc/graphics/Display.h": '#include "clockkeep.h"\n',
    "Core/Src/graphics/Display.cpp": '#include "Display.h"\n#include "app_state.h"\n',
}


class IncludeGraph(unittest.TestCase):
    def test_the_firmware_has_no_circle_and_no_driver_reaches_the_application(self):
        faults, nfiles, _ = firmware_includes.check(ROOT)
        self.assertEqual(faults, [])
        self.assertGreater(nfiles, 40, "the check found the firmware's files")

    def test_each_fault_is_found_and_named(self):
        cases = [
            ("sound tree", {}, None),
            ("the clock module includes the application for its stop",
             {"Core/Src/drivers/clockkeep.cpp": '#include "clockkeep.h"\n#include "main.h"\n'},
             ("module circle:", "clockkeep -> main")),
            ("a driver reaches main.h through a header of its own",
             {"Core/Inc/drivers/clockkeep.h": '#include "main.h"\n'},
             ("Core/Inc/drivers/clockkeep.h reaches the application's", "-> Core/Inc/app/main.h")),
            ("two headers include each other",
             {"Core/Inc/board/error_handler.h": '#include "pins.h"\n',
              "Core/Inc/board/pins.h": '#include "error_handler.h"\n'},
             ("include circle:", "Core/Inc/board/error_handler.h -> Core/Inc/board/pins.h")),
            ("the screens include more of the application than its shared records",
             {"Core/Src/graphics/Display.cpp": '#include "Display.h"\n#include "main.h"\n'},
             ("Core/Src/graphics/Display.cpp reaches the application's main.h",)),
            ("two headers of one name in different rooms",
             {"Core/Inc/graphics/clockkeep.h": ""},
             ("two headers named clockkeep.h",)),
        ]
        for name, change, expected in cases:
            with self.subTest(name), tree({**SOUND, **change}) as root:
                faults, _, _ = firmware_includes.check(root)
                if expected is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertTrue(any(all(part in f for part in expected) for f in faults),
                                    faults)


if __name__ == "__main__":
    unittest.main()
