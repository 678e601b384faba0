#pragma once

#include <string_view>

// Whether text is an address the URL opener may hand to the system: an
// absolute http or https address with a host and no spaces or control
// characters. Anything else (a file, a program, another scheme) could make the
// shell start something other than the browser.
// Plain C++: the Windows URL opener plugin builds this file too.
namespace veltrix {

bool isWebAddress(std::string_view text);

} // namespace veltrix
