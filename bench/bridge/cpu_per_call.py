#!/usr/bin/env python3
"""CPU per call of the shell and the floor, by process.

    bench/bridge/cpu_per_call.py PAGE KIND COUNT ROUNDS [BUILD_DIR]
    e.g. bench/bridge/cpu_per_call.py bench_message.html version 5000 2

Starts the bridge bench shell and the floor alternately on PAGE (bench.html
for the scheme transport, bench_message.html for the message transport), runs
500 calls of the benchmark row KIND as a warm-up, then COUNT sequential calls,
and prints the calls per second and the CPU time (user + system, from
/proc/<pid>/stat) each process used per call. Needs a display (source
scripts/lib/desktop.sh and call desktop_up) and the bench build.
"""
import os, subprocess, sys, time
ROOT=os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
B=sys.argv[5] if len(sys.argv) > 5 else os.path.join(ROOT, 'build', 'bench'); pages=os.path.join(ROOT, 'bench', 'bridge', 'pages')
progs={'shell':[B+'/bench/bridge/quorva_bridge_bench_shell','--start-url','{page}','--assets-dir',pages],
       'floor':[B+'/bench/bridge/quorva_bridge_floor','--pages',pages,'--page','{page}']}
def tree(root):
    ch={}
    for e in os.listdir('/proc'):
        if e.isdigit():
            try:
                st=open(f'/proc/{e}/stat').read(); pp=int(st.rsplit(')',1)[1].split()[1]); ch.setdefault(pp,[]).append(int(e))
            except Exception: pass
    out={}; todo=[root]
    while todo:
        p=todo.pop()
        try:
            st=open(f'/proc/{p}/stat').read(); name=st[st.index('(')+1:st.rindex(')')]; f=st.rsplit(')',1)[1].split()
            out[p]=(name,(int(f[11])+int(f[12]))*1000.0/os.sysconf('SC_CLK_TCK'))
        except Exception: continue
        todo+=ch.get(p,[])
    return out
def run(prog,page,kind,n):
    argv=[a.replace('{page}',page) for a in progs[prog]]
    p=subprocess.Popen(argv,stdin=subprocess.PIPE,stdout=subprocess.PIPE,stderr=subprocess.DEVNULL,text=True,bufsize=1)
    def wait(tag):
        while True:
            l=p.stdout.readline()
            if not l: raise SystemExit('eof')
            if tag in l: return l
    wait('"tag":"loaded"')
    # warm up
    p.stdin.write(f"eval runBench('w{kind}', '{kind}', 500, 0, 1)\n"); wait(f'"tag":"w{kind}"')
    time.sleep(0.3)
    a=tree(p.pid); t=time.time()
    p.stdin.write(f"eval runBench('{kind}', '{kind}', {n}, 0, 1)\n"); l=wait(f'"tag":"{kind}"')
    el=time.time()-t; b=tree(p.pid)
    p.stdin.write('exit 0\n'); p.stdin.write('quit\n')
    try: p.wait(5)
    except Exception: p.kill()
    res={}
    for pid,(name,cpu) in b.items():
        if pid in a: res[name]=res.get(name,0)+(cpu-a[pid][1])
    return el, {k:round(v*1000/n,1) for k,v in res.items() if v>0}
page=sys.argv[1]; kind=sys.argv[2]; n=int(sys.argv[3])
for r in range(int(sys.argv[4])):
    for prog in ('shell','floor'):
        el,res=run(prog,page,kind,n)
        print(prog, kind, page, f'{n/el:.0f}/s', 'cpu us/call by process:', res, flush=True)
