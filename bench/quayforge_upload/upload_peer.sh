#!/bin/sh
# The upload protocol by hand: md5sum of the blocks, precreate, superfile2 per block at the
# given parallelism, create. Usage: upload_peer.sh ROOT CA_FILE COOKIE FILE CLOUD_PATH PARALLEL
set -eu
root=$1 ca=$2 cookie=$3 file=$4 path=$5 parallel=$6
size=$(stat -c %s "$file")
block=4194304
while [ "$size" -gt $((block * 1024)) ]; do block=$((block * 2)); done
count=$(( (size + block - 1) / block ))
list=$(split -b "$block" --filter='md5sum' "$file" | cut -c1-32 | sed 's/.*/"&"/' | paste -sd, -)
list="[$list]"
q="app_id=146207"
pre=$(curl -s --cacert "$ca" -b "$cookie" "${root}api/precreate?$q" \
  --data "path=$path&size=$size&isdir=0&autoinit=1&rtype=1&block_list=$list")
id=$(printf '%s' "$pre" | sed -n 's/.*"uploadid":"\([^"]*\)".*/\1/p')
[ -n "$id" ] || { echo "precreate: $pre" >&2; exit 1; }
seq 0 $((count - 1)) | xargs -P "$parallel" -I{} sh -c \
  'dd if="$1" bs="$2" skip="$3" count=1 status=none | curl -s -f -o /dev/null --cacert "$4" -b "$5" \
     -F "file=@-;filename=blob" "$6rest/2.0/zdx/superfile2?method=upload&$7&path=$8&uploadid=$9&partseq=$3&partoffset=$(($3 * $2))"' \
  _ "$file" "$block" {} "$ca" "$cookie" "$root" "$q" "$path" "$id"
done=$(curl -s --cacert "$ca" -b "$cookie" "${root}api/create?$q" \
  --data "path=$path&size=$size&isdir=0&rtype=1&uploadid=$id&block_list=$list")
case "$done" in *'"errno":0'*) ;; *) echo "create: $done" >&2; exit 1 ;; esac
