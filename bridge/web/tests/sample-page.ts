// A page as an integrator writes it, type-checked against the named methods'
// declarations made from the desk contract (test page_client_types): a
// contract change that breaks pages fails here.
import { RcwDesk, RcwError, steps, type ReadHolderResult } from "./rcw.js";

const region = "350102", branch = "0001";

export async function holderLine(): Promise<string> {
  try {
    const desk = await RcwDesk.connect({ port: 17455, host: "[::1]" });
    desk.onreset = ({ reason }) => console.log(`the reader was reset (${reason})`);
    const [opened, holder, closed] = await desk.sequence([
      steps.openReader({ port: 0, baudIndex: 1, region }),
      steps.readHolder({ region, branch }),
      steps.closeReader(),
    ]);
    const named: ReadHolderResult = holder;
    if (!opened.ok) return `The reader did not open: ${opened.message}`;
    const card = await desk.readCardNumber({ region, branch });
    const number: string = card.cardNumber;
    const account = await desk.readAccount();
    const fen: number = account.balance;
    const paid = await desk.purchase(
      { amount: 1250, terminal: "T0002", time: "", pin: "123456" },
      { idempotencyKey: crypto.randomUUID(), signal: AbortSignal.timeout(5000) },
    );
    const after: number = paid.balanceAfter;
    const log = await desk.readTransactionLog({ logSize: 4096 });
    return `${named.name} ${number} ${fen} ${after} ${log.logCount} ${closed.return} ${paid.ok}`;
  } catch (e) {
    return e instanceof RcwError ? `${e.code}: ${e.message}` : String(e);
  }
}

export async function mistakes(desk: RcwDesk) {
  // @ts-expect-error: a misspelt parameter
  await desk.readCardNumber({ regoin: region, branch });
  // @ts-expect-error: a required parameter left out
  await desk.purchase({ terminal: "T0002", time: "", pin: "123456" });
  // @ts-expect-error: an amount is a number of fen
  await desk.purchase({ amount: "12.50", terminal: "T0002", time: "", pin: "123456" });
  const card = await desk.readCardNumber({ region, branch });
  // @ts-expect-error: no such output
  card.cardNo;
  // @ts-expect-error: no such method
  await desk.readCardNo({ region, branch });
}
