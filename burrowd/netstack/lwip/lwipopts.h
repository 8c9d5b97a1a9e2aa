/* lwIP settings for burrowd: the raw API on burrowd's own event loop, IPv4 and IPv6 over one
 * point-to-point link into the tunnel, TCP tuned for bulk transfers. */
#ifndef BURROWD_LWIPOPTS_H
#define BURROWD_LWIPOPTS_H

/* No threads inside the stack: everything runs on the event loop, timers come from an asio timer. */
#define NO_SYS 1
#define SYS_LIGHTWEIGHT_PROT 0
#define LWIP_SOCKET 0
#define LWIP_NETCONN 0
#define LWIP_NETIF_API 0
#define LWIP_CALLBACK_API 1

/* Memory from the C heap, so the number of connections is bounded only by memory. */
#define MEM_LIBC_MALLOC 1
#define MEMP_MEM_MALLOC 1
#define MEM_ALIGNMENT 8

#define LWIP_IPV4 1
#define LWIP_IPV6 1
#define LWIP_TCP 1
#define LWIP_UDP 1
#define LWIP_ICMP 1
#define LWIP_RAW 0
#define LWIP_DNS 0
#define LWIP_ARP 0
#define LWIP_ETHERNET 0
#define LWIP_DHCP 0
#define LWIP_AUTOIP 0
#define LWIP_IGMP 0
#define IP_REASSEMBLY 1
#define IP_FRAG 1
/* Needed on 64-bit hosts, where the reassembly helper is bigger than the fragment header. */
#define IPV6_FRAG_COPYHEADER 1

/* A client end: never a router, never configured by the network. */
#define IP_FORWARD 0
#define LWIP_IPV6_FORWARD 0
#define LWIP_IPV6_AUTOCONFIG 0
#define LWIP_IPV6_DHCP6 0
#define LWIP_IPV6_MLD 0
#define LWIP_IPV6_SEND_ROUTER_SOLICIT 0
#define LWIP_ND6_QUEUEING 0
#define LWIP_IPV6_DUP_DETECT_ATTEMPTS 0
/* Slot 0 is the link-local slot; the tunnel's addresses go after it. */
#define LWIP_IPV6_NUM_ADDRESSES 4

/* Packets to one of our own addresses stay inside the stack. */
#define LWIP_NETIF_LOOPBACK 1
#define LWIP_LOOPBACK_MAX_PBUFS 1024

/* Fits WireGuard's default 1420-byte MTU over IPv4 (20-byte IP and 20-byte TCP headers). lwIP lowers
 * it per connection to what the interface's MTU leaves, so IPv6 and smaller MTUs get less. */
#define TCP_MSS 1380
/* SACK both ways: lwIP sends SACK blocks, and patches/0001 makes it act on the peer's. */
#define LWIP_TCP_SACK_OUT 1
#define LWIP_TCP_MAX_SACK_NUM 4
#define LWIP_WND_SCALE 1
#define TCP_RCV_SCALE 6
#define TCP_WND (2 * 1024 * 1024)
#define TCP_SND_BUF (2 * 1024 * 1024)
#define TCP_SND_QUEUELEN (4 * TCP_SND_BUF / TCP_MSS)
/* The default is derived from TCP_SND_BUF and breaks lwIP's 16-bit bound with big buffers. */
#define TCP_SNDLOWAT (0xFFFF - 4 * TCP_MSS - 1)
#define TCP_SNDQUEUELOWAT (TCP_SND_QUEUELEN / 4)
#define TCP_OVERSIZE TCP_MSS
#define TCP_QUEUE_OOSEQ 1
/* lwIP counts retransmission timeouts in slow-timer ticks (twice this) with no finer clock: with
 * the default 250 ms, a lost retransmission stalled a fast link for a second or more. */
#define TCP_TMR_INTERVAL 20
#define LWIP_TCP_KEEPALIVE 1
#define TCP_LISTEN_BACKLOG 0
// A listener may take a port that closed connections still hold in TIME_WAIT.
#define SO_REUSE 1

/* TIME_WAIT lasts 2 * TCP_MSL: 10 s, as in other user-space stacks, not lwIP's 2 minutes. Ports
 * are handed out in turn from 16,384, so one comes back to the same destination only after that
 * many connections; meanwhile ten thousand closed relays held their memory for two minutes. */
#define TCP_MSL 5000UL

#define LWIP_STATS 0

#endif
