#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 the korvex-config developers
# MIT License (see LICENSE)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: address
short_description: Give one KORVEX device its network settings by its MAC address
description:
  - Ensures that the device with MAC address I(mac) on the segment of I(card) answers with
    address I(ip), subnet mask I(mask) and gateway I(gateway), whatever address it has now.
  - Runs C(korvex readdress MAC --ip --mask --gateway). korvex searches first and sends
    nothing to a device already at these settings, so the task is idempotent; otherwise it
    re-addresses the device by MAC over broadcast and searches again to see the result.
  - In check mode korvex runs the search and nothing else (C(--check)) and the result
    tells what would happen.
  - The task fails, naming the MAC and the result, when the device was not found, did not
    take the settings, or the address is held by another device.
version_added: 1.0.0
author: the korvex-config developers
options:
  mac:
    description:
      - The device's MAC address, as 00-1A-2B-3C-4D-5E or 00:1a:2b:3c:4d:5e.
    type: str
    required: true
  ip:
    description:
      - The address the device is to have.
    type: str
    required: true
  mask:
    description:
      - Its subnet mask.
    type: str
    required: true
  gateway:
    description:
      - Its gateway, 0.0.0.0 for none.
    type: str
    required: true
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
  - korvex.devices.common
attributes:
  check_mode:
    support: full
    details: Sends nothing but the search.
  diff_mode:
    support: full
  platform:
    platforms: posix
seealso:
  - module: korvex.devices.plan
'''

EXAMPLES = r'''
- name: Put the filling line's controller at its address
  korvex.devices.address:
    card: 192.168.0.10
    mac: 00-1A-2B-3C-4D-5E
    ip: 192.168.0.101
    mask: 255.255.255.0
    gateway: 192.168.0.254
'''

RETURN = r'''
result:
  description:
    - What became of the device. C(changed) (it now answers with the settings),
      C(unchanged) (it had them; nothing was sent), C(would_change) (check mode), or, with
      the task failed, C(not_found), C(no_answer), C(address_taken), C(conflict),
      C(not_sent) or C(refused).
  returned: when korvex ran
  type: str
  sample: changed
before:
  description: The device's settings as the first search found them; null when not found.
  returned: when korvex ran
  type: dict
  contains:
    ip:
      description: Address.
      type: str
    mask:
      description: Subnet mask.
      type: str
    gateway:
      description: Gateway.
      type: str
  sample: {ip: 192.168.0.1, mask: 255.255.255.0, gateway: 0.0.0.0}
after:
  description: The settings asked for (I(ip), I(mask), I(gateway)).
  returned: when korvex ran
  type: dict
  sample: {ip: 192.168.0.101, mask: 255.255.255.0, gateway: 192.168.0.254}
detail:
  description: korvex's words on the result, for people.
  returned: when korvex ran
  type: str
  sample: was at 192.168.0.1
rows:
  description: The one row of C(korvex readdress --json), as M(korvex.devices.plan) returns them.
  returned: always
  type: list
  elements: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.korvex.devices.plugins.module_utils.korvex import (
    COMMON_ARGUMENT_SPEC, Korvex, finish_readdress)


def main():
    argument_spec = dict(COMMON_ARGUMENT_SPEC)
    argument_spec.update(
        mac=dict(type='str', required=True),
        ip=dict(type='str', required=True),
        mask=dict(type='str', required=True),
        gateway=dict(type='str', required=True),
    )
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    korvex = Korvex(module)
    p = module.params
    rc, rows, error = korvex.readdress(
        [p['mac'], '--ip', p['ip'], '--mask', p['mask'], '--gateway', p['gateway']],
        module.check_mode, plan=lambda: [p])
    extra = {}
    if len(rows) == 1:
        extra = dict((key, rows[0][key]) for key in ('result', 'before', 'after', 'detail'))
    finish_readdress(module, korvex, rc, rows, error, **extra)


if __name__ == '__main__':
    main()
