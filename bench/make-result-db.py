"""Makes a result database with one city table of ROWS members, as a sweep would store them.

    make-result-db.py FILE ROWS [TABLE]
"""
import random
import sqlite3
import sys

path, count = sys.argv[1], int(sys.argv[2])
table = sys.argv[3] if len(sys.argv) > 3 else "和平区"
nicks = ["小明", "echo", "咖啡, 加糖", "\"引号\"的博客", "=1+1", "spring 春天", "晴天☀"]
rng = random.Random(7)
db = sqlite3.connect(path)
db.execute(f'CREATE TABLE IF NOT EXISTS "{table}" (Username Text, Nick Text, URL Text, EMail Text)')
rows = []
for i in range(count):
    name = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz0123456789_") for _ in range(rng.randint(6, 14)))
    rows.append((name, rng.choice(nicks) + str(i), "http://blog.example/" + name,
                 name + "@mail.example"))
db.executemany(f'INSERT INTO "{table}" VALUES (?, ?, ?, ?)', rows)
db.commit()
