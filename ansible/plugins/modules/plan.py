#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 the korvex-config developers
# MIT License (see LICENSE)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: plan
short_description: Give many KORVEX devices their network settings by MAC address from a plan
description:
  - Works a re-addressing plan on the segment of I(card) with C(korvex readdress --plan);
    every device named by its MAC address is to answer with its row's address, subnet mask
    and gateway.
  - korvex searches first, sends only to the devices not yet at their row's settings, and
    searches again to tell what each device answers with. A plan in place sends nothing, so
    the task is idempotent and reports C(changed) only when a device was re-addressed.
  - korvex refuses a plan it sees cannot work (two rows with one MAC or one address, an
    address another device holds...) before anything is sent.
  - In check mode korvex runs the search and nothing else (C(--check)); the rows tell what
    would happen, and the task reports C(changed) when some device would be re-addressed.
  - The task fails when a row ends other than C(changed), C(unchanged) or C(would_change);
    its message names each such MAC and result, and every row stays in the result.
version_added: 1.0.0
author: the korvex-config developers
options:
  src:
    description:
      - A plan file on the managed host, in any form korvex reads (CSV with the header
        mac,ip,mask,gateway, one device a line).
      - Exactly one of I(src) and I(rows) is given.
    type: path
  rows:
    description:
      - The plan as a list, one device an element. The module writes it to a plan file of its
        own, removed afterwards.
    type: list
    elements: dict
    suboptions:
      mac:
        description: The device's MAC address.
        type: str
        required: true
      ip:
        description: The address it is to have.
        type: str
        required: true
      mask:
        description: Its subnet mask.
        type: str
        required: true
      gateway:
        description: Its gateway, 0.0.0.0 for none.
        type: str
        required: true
  rounds:
    description:
      - Search and send again, up to this many rounds, for the rows not yet in place (korvex
        C(--rounds); korvex's default when not given). Needs a korvex that knows C(--rounds).
    type: int
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
  - korvex.devices.common
attributes:
  check_mode:
    support: full
    details: Sends nothing but the search.
  diff_mode:
    support: full
    details: One line per row, its settings before and after.
  platform:
    platforms: posix
seealso:
  - module: korvex.devices.address
  - module: korvex.devices.discover
'''

EXAMPLES = r'''
- name: Commission the batch of this site (a plan file on the site's host)
  korvex.devices.plan:
    card: "{{ korvex_card }}"
    src: /srv/korvex/batch7.csv

- name: The plan from host_vars
  korvex.devices.plan:
    card: "{{ korvex_card }}"
    rows: "{{ korvex_plan }}"
    rounds: 3
  register: commissioning

# host_vars/plant-north.yml:
#   korvex_card: 192.168.0.10
#   korvex_plan:
#     - {mac: 00-1A-2B-3C-4D-01, ip: 192.168.0.101, mask: 255.255.255.0, gateway: 192.168.0.254}
#     - {mac: 00-1A-2B-3C-4D-02, ip: 192.168.0.102, mask: 255.255.255.0, gateway: 192.168.0.254}
'''

RETURN = r'''
rows:
  description:
    - One element per plan row, in the plan's order, as C(korvex readdress --json) reports
      them; also when the task failed because of a row.
  returned: when korvex ran
  type: list
  elements: dict
  contains:
    mac:
      description: The row's MAC address.
      type: str
    result:
      description:
        - C(changed) (now at its settings), C(unchanged) (was there; nothing sent),
          C(would_change) (check mode); failing the task, C(not_found) (no device with this
          MAC answered the search), C(no_answer) (sent, but it does not answer with the
          settings), C(address_taken) (another device holds the address), C(conflict)
          (several devices answer with this MAC), C(not_sent) (never sent, e.g.
          interrupted) or C(refused) (a row that cannot work).
      type: str
    changed:
      description: Whether the device was re-addressed.
      type: bool
    before:
      description:
        - Its settings (ip, mask, gateway) as the first search found them; null when not found
          (and, with a korvex from before its JSON rows carried it, when not told).
      type: dict
    after:
      description: The row's settings (ip, mask, gateway).
      type: dict
    detail:
      description: korvex's words on the row, for people.
      type: str
  sample:
    - mac: 00-1A-2B-3C-4D-01
      result: changed
      changed: true
      before: {ip: 192.168.0.1, mask: 255.255.255.0, gateway: 0.0.0.0}
      after: {ip: 192.168.0.101, mask: 255.255.255.0, gateway: 192.168.0.254}
      detail: was at 192.168.0.1
'''

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.korvex.devices.plugins.module_utils.korvex import (
    COMMON_ARGUMENT_SPEC, Korvex, finish_readdress, plan_csv, read_plan)


def main():
    argument_spec = dict(COMMON_ARGUMENT_SPEC)
    argument_spec.update(
        src=dict(type='path'),
        rows=dict(type='list', elements='dict', options=dict(
            mac=dict(type='str', required=True),
            ip=dict(type='str', required=True),
            mask=dict(type='str', required=True),
            gateway=dict(type='str', required=True),
        )),
        rounds=dict(type='int'),
    )
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True,
                           mutually_exclusive=[('src', 'rows')],
                           required_one_of=[('src', 'rows')])
    korvex = Korvex(module)
    p = module.params
    if p['rounds'] is not None and p['rounds'] < 1:
        module.fail_json(msg='rounds must be 1 or more')
    if p['rows'] is not None and not p['rows']:
        module.fail_json(msg='rows is empty: a plan needs at least one device')

    written = None
    if p['rows'] is not None:
        written = os.path.join(module.tmpdir, 'plan.csv')
        with open(written, 'w') as f:
            f.write(plan_csv(p['rows']))
        korvex.rows_file = written
    arguments = ['--plan', written or p['src']]
    if p['rounds'] is not None:
        arguments += ['--rounds', p['rounds']]
    try:
        rc, rows, error = korvex.readdress(
            arguments, module.check_mode,
            plan=lambda: p['rows'] if p['rows'] is not None else read_plan(p['src']))
    finally:
        if written:
            os.remove(written)
    finish_readdress(module, korvex, rc, rows, error)


if __name__ == '__main__':
    main()
