# Warnings are errors everywhere; sanitizers on request.
add_compile_options(-Wall -Wextra -Werror)
if(KIV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
