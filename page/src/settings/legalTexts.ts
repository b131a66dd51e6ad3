export const EULA_TEXT = `Quorvalent ソフトウェア使用許諾契約書
Quorvalent End-User License Agreement

最終改定日: 2026年6月1日

本ソフトウェア使用許諾契約書（以下「本契約」といいます）は、Velmaren（以下「当社」
といいます）が提供するソフトウェア「Quorvalent」（関連する文書、更新版及びオンライン
サービスを含み、以下「本ソフトウェア」といいます）の使用条件を定めるものです。
本ソフトウェアをインストール、複製又は使用した時点で、お客様は本契約に同意したものと
みなされます。同意されない場合は、本ソフトウェアを使用しないでください。

第1条（定義）
  1. 「お客様」とは、本契約に基づき本ソフトウェアを使用する個人又は法人をいいます。
  2. 「生成物」とは、お客様が本ソフトウェアを用いて作成したマニュアル、文書、画像
     その他の成果物をいいます。
  3. 「外部AIサービス」とは、本ソフトウェアが解析のために利用する第三者の人工知能
     サービスをいいます。

第2条（使用許諾）
  1. 当社は、お客様が本契約を遵守することを条件として、本ソフトウェアを
     お客様の管理するコンピュータにインストールし、使用する非独占的かつ
     譲渡不能な権利を許諾します。
  2. お客様は、バックアップの目的に限り、本ソフトウェアを必要な範囲で
     複製することができます。
  3. 本契約で明示的に許諾されていない権利は、すべて当社又は正当な権利者に
     留保されます。

第3条（禁止事項）
  お客様は、次の各号に該当する行為をしてはなりません。
  1. 本ソフトウェアの全部又は一部を、第三者に販売、貸与、再許諾又は配布すること。
  2. 法令で認められる場合を除き、本ソフトウェアを逆コンパイル、逆アセンブル、
     リバースエンジニアリングその他の方法で解析すること。
  3. 本ソフトウェアに付された著作権表示その他の権利表示を削除又は変更すること。
  4. 第三者の権利を侵害する動画その他のデータを本ソフトウェアで処理すること。
  5. 本ソフトウェア又は外部AIサービスに不正にアクセスし、又はその運営を
     妨げること。
  6. 法令又は公序良俗に反する目的で本ソフトウェアを使用すること。

第4条（アカウント及び利用料金）
  1. 本ソフトウェアの解析機能を利用するには、当社所定の方法によるアカウント登録
     及びサインインが必要です。
  2. お客様は、自己のアカウント及び確認コードを自己の責任で管理するものとし、
     第三者に使用させてはなりません。
  3. 解析機能の利用に料金が発生する場合、その額及び支払方法は当社が別途
     定めるところによります。

第5条（データの取扱い）
  1. 本ソフトウェアは、解析のため、お客様が選択した動画の音声及び抽出画像を
     暗号化された通信により外部AIサービスへ送信します。
  2. 送信されたデータは生成物の作成の目的にのみ利用され、当社のプライバシー
     ポリシーに従って取り扱われます。
  3. プロジェクト、設定その他のデータは、お客様のコンピュータ上に保存されます。
     お客様は、必要に応じて自己の責任でバックアップを行うものとします。

第6条（生成物の権利）
  1. 生成物に関する権利は、お客様又は元の動画の正当な権利者に帰属します。
  2. 外部AIサービスの出力は誤りを含むことがあります。お客様は、生成物を
     使用する前にその内容を確認するものとします。

第7条（知的財産権）
  1. 本ソフトウェアに関する著作権その他の知的財産権は、当社又は当社に
     許諾した第三者に帰属します。
  2. 本ソフトウェアに含まれるオープンソースソフトウェアには、それぞれの
     ライセンス条件が適用されます。その一覧は本ソフトウェアの
     「サードパーティライセンス」に記載されています。

第8条（保証の否認及び責任の制限）
  1. 本ソフトウェアは現状有姿で提供され、当社は、商品性、特定目的への適合性、
     正確性及び第三者の権利の非侵害を含め、明示又は黙示を問わず一切の保証を
     行いません。
  2. 当社は、本ソフトウェアの使用又は使用不能から生じた損害について、
     当社の故意又は重大な過失による場合を除き、責任を負いません。
  3. 当社が責任を負う場合であっても、その範囲は通常生ずべき直接の損害に限られ、
     お客様が当社に支払った直近12か月分の利用料金の総額を上限とします。

第9条（契約の終了、準拠法及びお問い合わせ）
  1. お客様が本契約に違反した場合、当社は通知なく本契約を終了させることが
     できます。本契約が終了した場合、お客様は本ソフトウェアの使用を直ちに
     中止し、その複製物をすべて削除するものとします。
  2. 当社は、必要に応じて本契約を改定することがあります。改定後の契約は、
     本ソフトウェアの更新版とともに通知した時点から効力を生じます。
  3. 本契約は日本法に準拠し、本契約に関する紛争については、東京地方裁判所を
     第一審の専属的合意管轄裁判所とします。
  4. 本契約及び本ソフトウェアに関するお問い合わせは、下記までご連絡ください。

     Velmaren サポート窓口
     電子メール: support@velmaren.example
`;

export const THIRD_PARTY_LICENSES_TEXT = `# サードパーティライセンス / Third-Party Licenses

本ソフトウェアは、以下のオープンソースソフトウェア及び外部サービスを利用しています。
各コンポーネントの著作権はそれぞれの権利者に帰属します。

---

## ページ（ユーザーインターフェース）

### MIT License

- **React / React DOM** — Meta Platforms, Inc. and affiliates
- **i18next / react-i18next** — i18next
- **zustand** — Paul Henschel
- **Base UI** — MUI
- **Tailwind CSS** — Tailwind Labs, Inc.
- **tw-animate-css** — Luca Bockmann
- **clsx** — Luke Edwards
- **tailwind-merge** — Dany Castillo
- **react-resizable-panels** — Brian Vaughn
- **dnd-kit** — Claudéric Demers
- **Konva / react-konva** — Anton Lavrenov
- **react-colorful** — Vlad Shilov
- **react-markdown / remark-gfm** — Espen Hovlandsdal, Titus Wormer
- **pdfmake** — bpampuch
- **docx** — Dolan Miu
- **PptxGenJS** — Brent Ely
- **JSZip** — Stuart Knightley and contributors

### Apache License 2.0

- **class-variance-authority** — Joe Bell

### ISC License

- **lucide** — Lucide Contributors
- **jsonrepair** — Jos de Jong

### SIL Open Font License 1.1

- **Geist** — Vercel
- **DM Sans** — Colophon Foundry, Google
- **Noto Sans JP**、**Noto Sans SC**、**Noto Sans KR** — Google, Adobe

---

## ネイティブホスト

### GNU Lesser General Public License 2.1 以降

- **GTK**、**GLib**、**libsecret** — The GNOME Project
- **WebKitGTK** — The WebKitGTK Team（一部は BSD License）

### BSD License

- **libarchive**（2条項）、**libzip**（3条項）、**Zstandard**（3条項）

### その他のライセンス

- **SQLite** — パブリックドメイン
- **curl / libcurl** — curl License
- **zlib** — zlib License
- **liblzma** — 0BSD / パブリックドメイン
- **bzip2** — bzip2 License
- **libpng** — PNG Reference Library License
- **libsodium** — ISC License
- **Brotli**、**JSON for Modern C++** — MIT License

---

## 特記事項

### FFmpeg について

> 本ソフトウェアは、動画・音声の処理に FFmpeg を別プログラムとして同梱しています。
> 同梱の FFmpeg は GNU LGPL 2.1 以降の条件で構成されたビルドであり、GPL の
> コンポーネントを含みません。FFmpeg は https://ffmpeg.org で入手できます。

### JSZip のライセンスについて

> JSZip は MIT License と GPLv3 のデュアルライセンスで提供されています。
> 本ソフトウェアは **MIT License** を選択して利用しています。

---

## 外部サービス

- **OpenAI** — 音声の文字起こしに利用します（https://openai.com/policies）
- **Google Gemini** — 動画内容の解析に利用します（https://ai.google.dev/terms）

---

## ライセンス全文の入手方法

各ライセンスの全文は、それぞれのプロジェクトの配布物に含まれています。
ページ部分の一覧は、ソースコードから次のコマンドで確認できます。

\`\`\`
npm ls --all --long
\`\`\`

ご不明な点は support@velmaren.example までお問い合わせください。
`;

/** A product setting of the build: the rights holder named in the settings footer. */
export const COPYRIGHT_HOLDER: string = import.meta.env.VITE_COPYRIGHT_HOLDER || "Velmaren";
