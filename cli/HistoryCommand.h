#pragma once

// `morvellan-cli history`: lists the flash attempts of the flash history, newest first, on
// standard output. Returns the exit status.
int RunHistory(bool json);
