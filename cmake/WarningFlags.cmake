# The warnings every target of this tree is built with, said once: the main build adds them to
# every target (cmake/Warnings.cmake); the fuzz project and the display support, which can be
# configured on their own, include this file.
set(KIV_WARNING_FLAGS -Wall -Wextra -Werror)
