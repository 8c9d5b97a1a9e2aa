/* Platform glue for lwIP: diagnostics, assertions and randomness. */
#ifndef BURROWD_LWIP_ARCH_CC_H
#define BURROWD_LWIP_ARCH_CC_H

#include <stdio.h>
#include <stdlib.h>

/* The argument is a parenthesised printf argument list, for example LWIP_PLATFORM_DIAG(("%d\n",
   n)), so printf x expands into a call. */
#define LWIP_PLATFORM_DIAG(x)                                                                                          \
    do {                                                                                                               \
        printf x;                                                                                                      \
    } while (0)
/* The message and source location go to standard error before abort; do-while(0) keeps each macro
   a single statement after an if. */
#define LWIP_PLATFORM_ASSERT(x)                                                                                        \
    do {                                                                                                               \
        fprintf(stderr, "lwip: %s (%s:%d)\n", x, __FILE__, __LINE__);                                                  \
        abort();                                                                                                       \
    } while (0)

/* Ports and fragment identifiers must not be guessable from outside the tunnel. */
unsigned int burrowd_lwip_random(void);
#define LWIP_RAND() burrowd_lwip_random()

#endif
