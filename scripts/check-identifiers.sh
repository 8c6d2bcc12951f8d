#!/usr/bin/env bash
# Refuses identifiers this product does not own: a host under the service's domains other than
# the role hosts, a domain made up from the product's name, and a cookie name the service does
# not use. Usage: scripts/check-identifiers.sh [file...]; without files it reads every tracked
# file of the tree. Prints file:line: reason for each finding and fails when there is one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# One host per role (base/util/role_hosts.h and the shipped defaults name the same).
role_hosts=" www.tolmeracumbrel.com account.tolmeracumbrel.com files.tolmeracumbrel.com
  data.tolmeracumbrel.com upload.tolmeracumbrel.com games.tolmeracumbrel.com dns.tolmeracumbrel.com
  updates.tolmeracumbrel.com feedback.tolmeracumbrel.com thumbs.tolmeracumbrel.com
  share.tolmeracumbrel.com www.tolmera.com share.tolmera.com sandbox.tolmeralab.net
  share.tolmeralab.net files.tolmeralab.net crash.tolmeralab.net "
role_hosts=" $(echo $role_hosts) "  # one blank between names, for the lookups below
domains="tolmeracumbrel.com tolmera.com tolmeralab.net"
# The service's cookie names, and the attribute words that may follow them.
cookie_names=" TMUSS STOKEN SBOXTKN sandbox_scene_uid VEVUVUD URI_SHA1 "
cookie_attributes=" domain path expires max-age secure httponly samesite "

if [[ $# -gt 0 ]]; then
  files=("$@")
else
  # The check's own fixtures hold bad lines on purpose.
  cd "$root"
  mapfile -t files < <(git ls-files -- . ':!scripts/check-identifiers.sh' ':!tests/identifiers/fixtures')
fi

findings=()
report() { findings+=("$1: $2"); }

host_reason() {
  local host=$1 domain
  [[ $role_hosts == *" $host "* ]] && return 1
  for domain in $domains; do
    [[ $host == "$domain" ]] && return 1
    if [[ $host == *".$domain" ]]; then
      echo "host $host is not one of the role hosts"
      return 0
    fi
    # A look-alike of the domain (evil + domain) is a different domain, as tests use it.
    [[ $host == *"$domain" ]] && return 1
  done
  echo "domain $host is made up from the product's name"
}

cookie_reason() {
  local name=$1
  [[ $cookie_names == *" $name "* ]] && return 1
  [[ $cookie_attributes == *" ${name,,} "* ]] && return 1
  echo "cookie name $name is not one the service uses"
}

# Each input line is "file:line:text"; the names found in the text are checked.
check_cookie_names() {
  local extract=$1 where text name reason
  while IFS= read -r where_text; do
    where=${where_text%%:*}:$(cut -d: -f2 <<<"$where_text")
    text=${where_text#*:*:}
    while read -r name; do
      [[ -z $name ]] && continue
      if reason=$(cookie_reason "$name"); then report "$where" "$reason"; fi
    done < <($extract "$text")
  done
}

# "name=value" pairs of a header text, separated by ";".
header_names() {
  sed -E 's/^[^:]*:[[:space:]]*//' <<<"$1" | tr ';' '\n' |
    sed -nE 's/^[[:space:]]*([A-Za-z_][A-Za-z0-9_.-]*)=.*/\1/p'
}
# Quoted elements of a "cookies" list.
list_names() { grep -oE '"[A-Za-z_][A-Za-z0-9_]*=' <<<"$1" | tr -d '"=' || true; }
# A literal that starts with an upper-case name and "=" (not a format such as "cookie=%d").
literal_names() { grep -oE '"[A-Z][A-Z0-9_]+=([^%]|$)' <<<"$1" | sed -E 's/^"([A-Z0-9_]+)=.*/\1/' || true; }

mapfile -t files < <(for f in "${files[@]}"; do [[ -f $f ]] && echo "$f"; done)
if [[ ${#files[@]} -gt 0 ]]; then
  while IFS= read -r match; do
    host=${match#*:*:}
    host=${host,,}
    host=${host##[.-]}
    if reason=$(host_reason "$host"); then report "${match%:*}" "$reason"; fi
  done < <(grep -HnoiIE '[a-z0-9.-]*(tolmera|cumbrel)[a-z0-9-]*\.(com|net|org|cn|io|test|example|invalid|local)\b' \
             "${files[@]}" || true)
  check_cookie_names header_names < <(grep -HnoiIE 'cookie:[[:space:]]*[^"\\]*' "${files[@]}" || true)
  check_cookie_names list_names < <(grep -HnoiIE 'cookies\\?"[[:space:]]*:[[:space:]]*\[[^]]*' "${files[@]}" || true)
  check_cookie_names literal_names < <(grep -HniIE 'cookie' "${files[@]}" | grep -E '"[A-Z][A-Z0-9_]+=' || true)
fi

if [[ ${#findings[@]} -gt 0 ]]; then
  # One text can meet several rules: each finding once.
  printf '%s\n' "${findings[@]}" | sort -t: -k1,1 -k2,2n -u
  echo "check-identifiers: refused identifiers found" >&2
  exit 1
fi
