#!/bin/sh
REG=0
COUNT=2
while [ $REG = 0 ]
do
if [ $COUNT = 0 ]
then
 exit
fi
CLIENTID=`cat /tmp/qmi-clientid`
REG=`uqmi -d /dev/cdc-wdm0 --set-client-id wds,${CLIENTID} --keep-client-id wds --get-serving-system|grep registered|wc -l`
if [ $REG = 0 ]
then
echo "not yet registered to the network (${COUNT})" | logger -t wan_dial
fi
COUNT=$(($COUNT - 1))
sleep 5
done
uqmi -d /dev/cdc-wdm0 --set-client-id wds,${CLIENTID} --start-network --apn 'internet' --auth-type both --username 'joe' --password 's3cret' --keep-client-id wds
uqmi -d /dev/cdc-wdm0 --set-client-id wds,${CLIENTID} --keep-client-id wds --get-data-status | grep '^"connected' | wc -l >/tmp/qmistatus
(echo QMISTATUS ; cat /tmp/qmistatus) | logger
