// The reader's spine once the catalogue is in: the cursor hidden, the menu and
// what it chooses, until Quit, then a plain screen.
#pragma once

void run_main_loop();
