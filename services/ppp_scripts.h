// Shell text shared by the PPP servers' link scripts.
#pragma once

// The per-session rate limits RADIUS hands pppd ("RP-Upstream-Speed-Limit",
// "RP-Downstream-Speed-Limit" in /var/run/radattr.<if>), applied to the
// session's interface "$1". Needs the script's num() (digits, else 0).
inline constexpr const char *radius_rate_limit_script =
    "IN=`grep -i RP-Upstream-Speed-Limit /var/run/radattr.\"$1\" | awk '{print $2}'`\n"
    "OUT=`grep -i RP-Downstream-Speed-Limit /var/run/radattr.\"$1\" | awk '{print $2}'`\n"
    "IN=$(num \"$IN\")\nOUT=$(num \"$OUT\")\n"
    "if [ \"$IN\" -gt 0 ]\n"
    "then tc qdisc del dev \"$1\" ingress\n"
    "\t tc qdisc add dev \"$1\" handle ffff: ingress\n"
    "\t tc filter add dev \"$1\" parent ffff: protocol ip prio 50 u32 match ip src 0.0.0.0/0 police rate "
    "\"$IN\"kbit burst \"$IN\"kbit drop flowid :1\n"
    "fi\n"
    "if [ \"$OUT\" -gt 0 ]\n"
    "then\ttc qdisc del root dev \"$1\"\n"
    "\t tc qdisc add dev \"$1\" root tbf rate \"$OUT\"kbit latency 50ms burst \"$OUT\"kbit\n"
    "fi\n";
