# Sourced by run-demo.sh: the files a demo's data directory starts with, so that every part
# of the web view shows something from the first poll on. Dates count back from now.
#   demo_plan FILE      a maintenance plan of six items: one never maintained (due now), one
#                       overdue, two upcoming, one scheduled, one counted from the data set's
#                       start
#   demo_history FILE   an exchange history of four entries entered by hand (Name="demo")
#                       that lead to the simulator's robot and cabinet: the robot and its
#                       cabinet 400 days ago, a new network adapter 250 days ago, a new IOB3
#                       component 90 days ago
# Both write ISO-8859-1 text with CR LF lines, as the service and its users do.

demo_ago() { date -d "$1" +%s; }

demo_plan() {
  {
    printf '<?xml version="1.0" encoding="ISO-8859-1"?>\n'
    printf '<!-- The demo'"'"'s maintenance plan. RPT: the interval in months; LastMTC: the last maintenance in\n'
    printf '     seconds since 1970 (0: never maintained; empty: counted from the data set'"'"'s start). -->\n'
    printf '<DURpar>\n'
    printf '<Maintenance Name="Gearbox oil, axes 1 to 3" RPT="12" LastMTC="0"/>\n'
    printf '<Maintenance Name="Toothed belt, axis 5" RPT="6" LastMTC="%s"/>\n' "$(demo_ago '6 months ago 9 days ago')"
    printf '<Maintenance Name="Brake test" RPT="3" LastMTC="%s"/>\n' "$(demo_ago '3 months ago 12 days')"
    printf '<Maintenance Name="Dress pack and cables" RPT="12" LastMTC="%s"/>\n' "$(demo_ago '12 months ago 5 weeks')"
    printf '<Maintenance Name="Cooling fan filter" RPT="6" LastMTC="%s"/>\n' "$(demo_ago '2 months ago')"
    printf '<Maintenance Name="Encoder battery" RPT="24" LastMTC=""/>\n'
    printf '</DURpar>\n'
  } | sed 's/$/\r/' > "$1"
}

# One entry as the service writes it: DURid the start of the set whose commit recorded it
# (two days after it began), Date in 100 ns steps since the year 1, MOT the set's robot
# running time then, in ms.
demo_entry() {
  local component=$1 days_ago=$2 serial=$3 at
  at=$(( $(date +%s) - days_ago * 86400 ))
  printf '<XCHG-%s DURid="%s" NodeType="XCHG" Name="demo" Date="%s" POT="" MOT="%s.000000" SerialNo="%s"/>\n' \
    "$component" $((at - 172800)) $(( (at + 62135596800) * 10000000 )) 112320000 "$serial"
}

demo_history() {
  {
    printf '<?xml version="1.0" encoding="ISO-8859-1"?>\n<DURrpl>\n<Robot>\n'
    demo_entry Robot 400 4711
    printf '</Robot>\n<Cabinet>\n'
    demo_entry Cabinet 400 '00-30-52-55-44-00#0000A001-12345670'
    demo_entry 'Network Adapter' 250 00-30-52-55-44-01
    demo_entry IOB3 90 0000A001-12345678
    printf '</Cabinet>\n</DURrpl>\n'
  } | sed 's/$/\r/' > "$1"
}
