/* TCP connections found by their addresses and ports in one step. lwIP walks a list of every
 * connection for each arriving segment and for each new local port, so a helper holding ten
 * thousand relays spent nearly all its time walking lists, and closing them took longer than their
 * TIME-WAIT. Holds the connections of lwIP's active and TIME-WAIT lists; patches/0003 keeps it in
 * step with them. */
#ifndef BURROWD_TCP_INDEX_H
#define BURROWD_TCP_INDEX_H

#include "lwip/ip_addr.h"

#ifdef __cplusplus
extern "C" {
#endif

struct tcp_pcb;

void burrowd_tcp_index_add(struct tcp_pcb *pcb);
void burrowd_tcp_index_remove(struct tcp_pcb *pcb);
/* An open connection before one in TIME-WAIT, as lwIP's lists are searched. */
struct tcp_pcb *burrowd_tcp_index_find(const ip_addr_t *local_ip, u16_t local_port, const ip_addr_t *remote_ip,
                                       u16_t remote_port);
int burrowd_tcp_index_uses_port(u16_t local_port);
size_t burrowd_tcp_index_size(void);

#ifdef __cplusplus
}
#endif

#endif
