// What a job's end means for the reader: lp's exit status and error output
// read as a verdict on the printout.
#pragma once

#include "pc/failure.h"
#include "platform/deliveries/printer_spooler.h"

// True when lp took the job; false with the reason in *why (code page 437):
// lp's first line of error output, or else what its end says.
bool spooler_verdict(const lp_outcome& outcome, failure* why);
// What a hand-over comes to: true when lp has the job (its end may still
// come); false with the reason (a failure the spooler gave stays as it is).
bool spooler_handing_verdict(spooler_handing handing, const lp_outcome& outcome, failure* why);
